#include "model/Slave.h"

#include <QCoreApplication>
#include <QDebug>
#include <QMetaObject>
#include <QStringList>

#include <utility>

namespace {

const QString basicInfoName = QStringLiteral("BASIC INFO");
const QString configDataName = QStringLiteral("CONFIG-DATA");
const QString inputGroupName = QStringLiteral("RXPDO");
const QString outputGroupName = QStringLiteral("TXPDO");
const QString controlModeItemName = QStringLiteral("分控-同控");

constexpr quint32 captionBlack = 0xFF000000u;
constexpr quint32 captionRed = 0xFFDD2222u;

void registerSlaveTypes()
{
    qRegisterMetaType<SlaveStatusWords>("SlaveStatusWords");
}

bool bit(uchar byte, int n)
{
    return (byte >> n) & 1;
}

// The area's field of a 16-bit area word with `offset` taken off (at least 0), bit 7 kept.
void stripAreaOffset(quint8 *low, int offset)
{
    const int field = *low & 0x7F;
    if (field == 0 || offset <= 0)
        return;
    *low = quint8((*low & 0x80) | qMax(field - offset, 0));
}

// A non-zero channel field replaced by `count`, bit 7 kept.
void replaceAreaField(quint8 *low, int count)
{
    if ((*low & 0x7F) != 0)
        *low = quint8((*low & 0x80) | (count & 0x7F));
}

// Items get consecutive bit addresses from the word's address field, in description order.
void renumber(ItemsInfo *group, quint16 word, int channels)
{
    if (!group)
        return;
    quint16 address = quint16(ModuleRecords::areaAddress(word));
    for (ItemInfo *item : qAsConst(group->items)) {
        if (!item)
            continue;
        item->channels = quint16(channels);
        item->bitAddress = address;
        address = quint16(address + item->bitLength);
    }
}

quint64 packAreas(quint16 a, quint16 b, quint16 c, quint16 d)
{
    return quint64(a) | (quint64(b) << 16) | (quint64(c) << 32) | (quint64(d) << 48);
}

quint16 areaPart(quint64 areas, int i)
{
    return quint16(areas >> (16 * i));
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(registerSlaveTypes)

Slave::Slave(uchar station) : QObject(nullptr), m_stationNumber(station), m_configuredStation(station)
{
    connect(this, &Slave::sigSetWriteIO, this, &Slave::onUpdateIOData);
}

Slave::~Slave()
{
    if (m_paramChangeActive.testAndSetOrdered(1, 0)) {
        if (const Token param = paramBusyToken())
            param->storeRelease(0);
    }
    // The posted payload build dies with the object, so a reset caught in the middle would keep
    // the adapter's token for good.
    if (m_resetState.testAndSetOrdered(1, 3)) {
        if (const Token reset = resetTokenForUse())
            reset->storeRelease(0);
    }
    emit sigDelete();
    const std::lock_guard<std::mutex> lock(m_lock);
    releaseGroupsLocked(false);
}

// --- model -----------------------------------------------------------------------------------

bool Slave::loadModel(const ZarnBaseXML::Module *description)
{
    if (hasModel())
        return false;
    qDebug() << "获取slave模型";
    if (!description)
        return false;
    const ZarnBaseXML::Module &d = *description;
    const int type = ZarnBaseXML::isDeviceType(d.moduleClass);
    ItemGroups *groups = d.dictionary.buildItemGroups();
    UserDefaults::Model model;
    QString error;
    if (!UserDefaults::buildModel(d.libraryId, d.moduleIdent, groups->value(configDataName), &model, &error))
        qWarning() << "Reset default model unavailable:" << error;

    int inputRole = PARAM_OTHER;
    int outputRole = PARAM_OTHER;
    switch (type) {
    case DEVICE_DI:
        outputRole = PARAM_INPUT;
        break;
    case DEVICE_DO:
        inputRole = PARAM_OUTPUT;
        outputRole = d.rxPdo ? PARAM_OUTPUT : PARAM_OTHER;
        break;
    case DEVICE_DIO:
    case DEVICE_DIDO:
        inputRole = PARAM_OUTPUT;
        outputRole = PARAM_INPUT;
        break;
    default:
        break;
    }
    // inputRole is the role of the RxPdo element's items, outputRole that of the TxPdo element's.
    auto addPdoGroup = [groups](const ZarnBaseXML::ProcessData *pdo, int role) {
        if (!pdo)
            return;
        ItemsInfo *group = pdo->makeGroup(role);
        if (ItemsInfo *replaced = groups->value(group->name)) {
            qDeleteAll(replaced->items);
            delete replaced;
        }
        groups->insert(group->name, group);
    };
    addPdoGroup(d.rxPdo.data(), inputRole);
    addPdoGroup(d.txPdo.data(), outputRole);

    {
        const std::lock_guard<std::mutex> lock(m_lock);
        m_deviceType = type;
        m_moduleIdent = d.moduleIdent;
        m_modelName = d.moduleIdent;
        m_imagePath = d.imagePath();
        m_moduleClass = d.moduleClass;
        m_bitSize = qMax(d.bitSize, 1);
        m_supportSpeed = d.supportSpeed;
        m_suportERDC3 = d.suportERDC3;
        m_suportParame2 = d.suportParame2;
        m_channelCount = d.channelCount;
        m_channelList = d.channelList;
        m_suportChangeableChannel = d.suportChangeableChannel;
        m_suportAsynChannel = d.suportAsynChannel;
        m_inputOffset = d.inputOffs;
        m_outputOffset = d.outputOffs;
        m_inputChannelOffs = d.inputChannelOffs;
        m_outputChannelOffs = d.outputChannelOffs;
        m_inputChannelCount = m_nominalInputChannelCount = d.inputChannelCount;
        m_outputChannelCount = m_nominalOutputChannelCount = d.outputChannelCount;
        m_itemGroups = groups;
        m_userDefaults = model;
        applyControlModeLocked();
    }
    return true;
}

void Slave::unloadModel()
{
    const std::lock_guard<std::mutex> lock(m_lock);
    if (m_itemGroups) {
        m_deviceType = DEVICE_UNDEFINED;
        m_moduleIdent.clear();
        m_modelName.clear();
    }
    releaseGroupsLocked(true);
    m_userDefaults = UserDefaults::Model();
}

void Slave::releaseGroupsLocked(bool deferred)
{
    if (!m_itemGroups)
        return;
    for (ItemsInfo *group : qAsConst(*m_itemGroups)) {
        if (!group)
            continue;
        for (ItemInfo *item : qAsConst(group->items)) {
            if (item && deferred)
                item->deleteLater();
            else
                delete item;
        }
        if (deferred)
            group->deleteLater();
        else
            delete group;
    }
    delete m_itemGroups;
    m_itemGroups = nullptr;
}

bool Slave::hasModel() const
{
    const std::lock_guard<std::mutex> lock(m_lock);
    return m_itemGroups != nullptr;
}

Slave::ItemGroups *Slave::itemGroups() const
{
    const std::lock_guard<std::mutex> lock(m_lock);
    return m_itemGroups;
}

UserDefaults::Model Slave::userDefaults() const
{
    return locked(m_userDefaults);
}

ItemsInfo *Slave::groupLocked(const QString &name) const
{
    return m_itemGroups ? m_itemGroups->value(name) : nullptr;
}

ItemInfo *Slave::itemLocked(const QString &group, int index) const
{
    const ItemsInfo *g = groupLocked(group);
    if (!g || index < 0 || index >= g->items.size())
        return nullptr;
    return g->items.at(index);
}

// --- identity and geometry -------------------------------------------------------------------

void Slave::setUuid(const QByteArray &uuid)
{
    const std::lock_guard<std::mutex> lock(m_lock);
    m_uuid = uuid;
    if (ItemInfo *row = itemLocked(basicInfoName, 1))
        row->value.bytes = uuid.toHex().toUpper();
}

void Slave::setAlignment(int alignment)
{
    const std::lock_guard<std::mutex> lock(m_lock);
    m_alignment = alignment;
    if (const ItemsInfo *config = groupLocked(configDataName)) {
        for (int i = 1; i < config->items.size(); ++i) {
            if (ItemInfo *item = config->items.at(i))
                item->alignment = qint16(alignment);
        }
    }
}

qint32 Slave::statusWord(int number) const
{
    const std::lock_guard<std::mutex> lock(m_lock);
    return m_words.word(number);
}

void Slave::setStatusWord(int number, qint32 value)
{
    const std::lock_guard<std::mutex> lock(m_lock);
    m_words.setWord(number, value);
}

bool Slave::isResetBusy() const
{
    const Token token = resetBusyToken();
    return token && token->loadAcquire() != 0;
}

bool Slave::isParamChangeBusy() const
{
    const Token token = paramBusyToken();
    return token && token->loadAcquire() != 0;
}

// A manual module never takes part in the adapter's resets, whatever token it was given.
Slave::Token Slave::resetTokenForUse() const
{
    const std::lock_guard<std::mutex> lock(m_lock);
    return m_isLocal ? Token() : m_resetBusyToken;
}

// --- status ----------------------------------------------------------------------------------

bool Slave::decodeStatusLocked(uchar statusByte1)
{
    m_words.setWord(1, bit(statusByte1, 0));
    m_words.setWord(2, bit(statusByte1, 1));
    m_words.setWord(3, bit(statusByte1, 2));
    m_words.setWord(4, bit(statusByte1, 4));
    if (!bit(statusByte1, 0)) {
        m_linkState = 0;
        m_online = false;
    } else if (m_stationNumber != 0) {
        m_online = m_linkState == 2;
    } else {
        m_linkState = 1;
        m_online = false;
    }
    if (statusByte1 == m_statusBytes[0])
        return false;
    m_statusBytes[0] = statusByte1;
    m_words.setWord(5, bit(statusByte1, 5));
    return true;
}

void Slave::applyStatusByte(uchar statusByte1)
{
    const std::lock_guard<std::mutex> lock(m_lock);
    decodeStatusLocked(statusByte1);
}

void Slave::updateStatus(uchar statusByte1)
{
    QString caption;
    quint32 colour = captionBlack;
    {
        const std::lock_guard<std::mutex> lock(m_lock);
        if (!decodeStatusLocked(statusByte1))
            return;
        if (m_stationNumber != 0) {
            caption = tr("站号：") + QString::number(m_configuredStation) + QStringLiteral(" (") +
                      m_modelName.split(QLatin1Char('-')).value(1) + QStringLiteral(")");
        } else {
            caption = tr("未设定");
            colour = captionRed;
        }
    }
    emit sigFaultChange();
    emit sigCaptionChanged(caption, colour);
}

void Slave::updateExtendedStatus(uchar statusByte2)
{
    const std::lock_guard<std::mutex> lock(m_lock);
    for (int i = 0; i < 6; ++i)
        m_words.setWord(7 + i, bit(statusByte2, i));
    if (!m_itemGroups || statusByte2 == m_statusBytes[1])
        return;
    m_statusBytes[1] = statusByte2;
    const ItemsInfo *basic = groupLocked(basicInfoName);
    if (!basic)
        return;
    static const int rowWords[8] = {2, 3, 7, 8, 9, 10, 11, 12};
    const int rows = quint8(basic->items.size()) - 4;
    for (int i = 0; i < rows; ++i) {
        ItemInfo *item = basic->items.at(4 + i);
        if (!item)
            continue;
        const bool abnormal = i < 8 && m_words.word(rowWords[i]) != 0;
        item->value.bytes = abnormal ? QByteArrayLiteral("abnormal") : QByteArrayLiteral("normal");
    }
}

// --- process data ----------------------------------------------------------------------------

quint32 Slave::readBits(int bitAddress, int bitLength, const QByteArray &image)
{
    return ModuleRecords::readBits(reinterpret_cast<const quint8 *>(image.constData()), image.size(),
                                   bitAddress, bitLength);
}

void Slave::writeBits(int bitAddress, int bitLength, uchar *image, uint value, int imageSize)
{
    ModuleRecords::writeBits(image, imageSize, bitAddress, bitLength, value);
}

void Slave::updateInputData(int station, AdapterStatus status, QByteArray statusBytes, QByteArray inputImage)
{
    bool ownStation = false;
    {
        const std::lock_guard<std::mutex> lock(m_lock);
        if (!m_itemGroups)
            return;
        ownStation = station == m_stationNumber;
        if (ownStation)
            m_words.setWord(6, status.force);
    }
    if (ownStation) {
        updateStatus(statusBytes.isEmpty() ? 0 : uchar(statusBytes.at(0)));
        updateExtendedStatus(statusBytes.size() < 2 ? 0 : uchar(statusBytes.at(1)));
    }
    const QByteArray image = inputImage.left(64);
    QByteArray shared;
    int shareFlag = 0;
    int configured = 0;
    {
        const std::lock_guard<std::mutex> lock(m_lock);
        if (const ItemsInfo *inputs = groupLocked(inputGroupName)) {
            int count = inputs->items.size();
            if (ModuleRules::isControlModeModule(m_moduleIdent))
                count = qBound(0, m_inputChannelCount, count);
            for (int i = 0; i < count; ++i) {
                ItemInfo *item = inputs->items.at(i);
                if (!item)
                    continue;
                const quint32 value = readBits(item->bitAddress, item->bitLength, image);
                ZarnBase::setValueFromInt(item->value, int(value));
                shared.append(char(value & 0xFF));
            }
        }
        shareFlag = m_shareFlag;
        configured = m_configuredStation;
    }
    if (shareFlag != 0)
        emit sigShareChannel(shared, configured);
}

void Slave::packOutputData(uchar *image, int size) const
{
    const std::lock_guard<std::mutex> lock(m_lock);
    const ItemsInfo *outputs = groupLocked(outputGroupName);
    if (!image || !outputs || m_stationNumber == 0 || m_linkState != 2)
        return;
    const quint64 areas = areasLocked();
    const int start = areaPart(areas, 2);
    const int end = qMin(start + areaPart(areas, 3), size * 8);
    int count = outputs->items.size();
    if (ModuleRules::isControlModeModule(m_moduleIdent))
        count = qBound(0, m_outputChannelCount, count);
    for (int i = 0; i < count; ++i) {
        const ItemInfo *item = outputs->items.at(i);
        if (!item || item->bitAddress < start || item->bitAddress + item->bitLength > end)
            continue;
        writeBits(item->bitAddress, item->bitLength, image, uint(ZarnBase::valueToInt(item->value)), size);
    }
}

void Slave::clearOutputData()
{
    const std::lock_guard<std::mutex> lock(m_lock);
    if (const ItemsInfo *outputs = groupLocked(outputGroupName)) {
        for (ItemInfo *item : outputs->items) {
            if (item)
                ZarnBase::setValueFromInt(item->value, 0);
        }
    }
}

void Slave::setOutputValue(int index, int value)
{
    const std::lock_guard<std::mutex> lock(m_lock);
    if (ItemInfo *item = itemLocked(outputGroupName, index))
        ZarnBase::setValueFromInt(item->value, value);
}

QString Slave::inputValueText(int index) const
{
    const std::lock_guard<std::mutex> lock(m_lock);
    const ItemInfo *item = itemLocked(inputGroupName, index);
    return item ? ZarnBase::valueToText(item->value) : QString();
}

int Slave::inputBitOffset(int index) const
{
    const std::lock_guard<std::mutex> lock(m_lock);
    const ItemInfo *item = itemLocked(inputGroupName, index);
    return item ? item->bitAddress : -1;
}

int Slave::inputBitLength(int index) const
{
    const std::lock_guard<std::mutex> lock(m_lock);
    const ItemInfo *item = itemLocked(inputGroupName, index);
    return item ? item->bitLength : -1;
}

// --- areas -----------------------------------------------------------------------------------

quint64 Slave::areasLocked() const
{
    const ItemsInfo *config = groupLocked(configDataName);
    if (!config)
        return 0;
    // The description's numbers are bounded when it loads, but the channels of an item can be set
    // to anything: the product is taken in 64 bits and held at what 16 bits can say.
    auto length = [this](quint16 channels, int offset) {
        return quint16(qBound<qint64>(0, (qint64(channels) + offset) * m_bitSize, 0xFFFF));
    };
    quint16 area[4] = {0, 0, 0, 0};
    for (int i = 1; i < config->items.size(); ++i) {
        const ItemInfo *item = config->items.at(i);
        if (!item)
            continue;
        if (item->paramType == PARAM_INPUT) {
            area[0] = item->bitAddress;
            area[1] = length(item->channels, m_inputOffset);
        } else if (item->paramType == PARAM_OUTPUT) {
            area[2] = item->bitAddress;
            area[3] = length(item->channels, m_outputOffset);
        }
    }
    return packAreas(area[0], area[1], area[2], area[3]);
}

quint64 Slave::ioAreas() const
{
    const std::lock_guard<std::mutex> lock(m_lock);
    return areasLocked();
}

quint64 Slave::swapMemoryAreas() const
{
    return ioAreas();
}

quint64 Slave::ioBitLengths() const
{
    const std::lock_guard<std::mutex> lock(m_lock);
    const quint64 areas = areasLocked();
    auto rounded = [this](quint16 length) {
        if (m_alignment == 1 || length % 8 == 0)
            return length;
        return quint16(qMin((length / 8) * 8 + 8, 0xFFF8));
    };
    return packAreas(0, rounded(areaPart(areas, 1)), 0, rounded(areaPart(areas, 3)));
}

// --- configuration image ---------------------------------------------------------------------

bool Slave::writeParameterItemLocked(quint8 *field, const ItemInfo *item, bool withDefaults,
                                     const UserDefaults::Values &values) const
{
    quint32 value = 0;
    if (withDefaults) {
        if (!UserDefaults::resolveValue(item, m_userDefaults, values, &value))
            return false;
    } else {
        value = quint32(ZarnBase::valueToInt(item->value));
    }
    return ModuleRecords::writeParameter(field, item->bitAddress, item->bitLength, value);
}

// The configuration image, or for a CSV row (from the second item on, starts in address units)
// the same record as the file shows it.
bool Slave::buildImageLocked(RIDURURA &record, bool withDefaults, const UserDefaults::Values &values,
                             bool csvRow) const
{
    const ItemsInfo *config = groupLocked(configDataName);
    if (!config)
        return false;
    record = RIDURURA();
    const int unit = csvRow ? qMax(m_alignment, 1) : 1;
    for (int i = csvRow ? 1 : 0; i < config->items.size(); ++i) {
        const ItemInfo *item = config->items.at(i);
        if (!item)
            continue;
        switch (item->paramType) {
        case PARAM_SID:
            record.setStation(m_stationNumber);
            record.setStationToSet(m_configuredStation);
            break;
        case PARAM_INPUT:
            record.setInputWord(ModuleRecords::areaWord(item->bitAddress / unit, item->channels + m_inputOffset));
            break;
        case PARAM_OUTPUT:
            record.setOutputWord(ModuleRecords::areaWord(item->bitAddress / unit, item->channels + m_outputOffset));
            break;
        default:
            if (!writeParameterItemLocked(record.parameterField(), item, withDefaults, values))
                return false;
            break;
        }
    }
    return applyControlModeToRecordLocked(record);
}

QByteArray Slave::configImage(bool withDefaults)
{
    const UserDefaults::Values values = withDefaults ? userDefaultOverrides() : UserDefaults::Values();
    const std::lock_guard<std::mutex> lock(m_lock);
    RIDURURA record;
    if (!buildImageLocked(record, withDefaults, values, false))
        return QByteArray();
    return record.toByteArray();
}

QString Slave::configText(bool withUid) const
{
    const std::lock_guard<std::mutex> lock(m_lock);
    RIDURURA record;
    if (!buildImageLocked(record, false, UserDefaults::Values(), true))
        return QString();
    QStringList fields;
    fields << (withUid ? m_modelName : QStringLiteral("#") + m_modelName) << QString::number(m_stationNumber)
           << QString::number(m_alignment);
    for (const quint16 word : {record.inputWord(), record.outputWord()}) {
        fields << QString::number(ModuleRecords::areaAddress(word))
               << QString::number(ModuleRecords::areaChannelField(word));
    }
    fields << m_moduleIdent;
    if (withUid)
        fields << QString::fromLatin1(m_uuid.toHex().toUpper());
    const quint8 *field = record.parameterField();
    for (int i = 0; i < 8; ++i)
        fields << QString::number(field[2 * i] | (field[2 * i + 1] << 8));
    return fields.join(QLatin1Char(',')) + QLatin1Char('\n');
}

bool Slave::applyConfigText(const QString &line)
{
    const std::lock_guard<std::mutex> lock(m_lock);
    if (!m_itemGroups)
        return false;
    const QStringList columns = line.split(QLatin1Char(','));
    auto column = [&columns](int i) { return columns.value(i).trimmed().toInt(); };
    int next = 7;
    if (const ItemsInfo *config = groupLocked(configDataName)) {
        for (ItemInfo *item : config->items) {
            if (!item)
                continue;
            switch (item->paramType) {
            case PARAM_SID:
                item->station = qint16(column(1));
                break;
            case PARAM_INPUT:
                item->bitAddress = quint16(column(3) * column(2));
                break;
            case PARAM_OUTPUT:
                item->bitAddress = quint16(column(5) * column(2));
                break;
            default:
                item->value.bytes = QByteArray(1, char(column(next++)));
                break;
            }
        }
    }
    return true;
}

bool Slave::patchCachedConfigAfterReset(const RIDURURA &record)
{
    const std::lock_guard<std::mutex> lock(m_lock);
    QByteArray &cached = m_configRecord;
    if (cached.size() < 32) {
        cached.clear();
        return true;
    }
    for (int i = 1; i <= 5; ++i)
        cached[i] = 0;
    const QByteArray field(reinterpret_cast<const char *>(record.parameterField()), 16);
    cached.replace(16, 16, field);
    return cached.size() >= 32 && cached.mid(1, 5) == QByteArray(5, '\0') && cached.mid(16, 16) == field;
}

// --- control mode and speed ------------------------------------------------------------------

bool Slave::isControlModeModule() const
{
    return ModuleRules::isControlModeModule(moduleIdent());
}

bool Slave::controlModeChannels(int mode, int &inputs, int &outputs) const
{
    return isControlModeModule() && ModuleRules::controlModeChannels(mode, inputs, outputs);
}

ItemInfo *Slave::controlModeItemLocked() const
{
    if (!ModuleRules::isControlModeModule(m_moduleIdent))
        return nullptr;
    if (const ItemsInfo *config = groupLocked(configDataName)) {
        for (ItemInfo *item : config->items) {
            if (item && item->name == controlModeItemName)
                return item;
        }
    }
    return nullptr;
}

ItemInfo *Slave::controlModeItem() const
{
    const std::lock_guard<std::mutex> lock(m_lock);
    return controlModeItemLocked();
}

bool Slave::applyControlModeToRecordLocked(RIDURURA &record) const
{
    if (!ModuleRules::isControlModeModule(m_moduleIdent))
        return true;
    const ItemInfo *item = controlModeItemLocked();
    if (!item || !ModuleRecords::isParameterRange(item->bitAddress, item->bitLength))
        return false;
    const int mode = int(ModuleRecords::readParameter(record.parameterField(), item->bitAddress, item->bitLength));
    int inputs = 0;
    int outputs = 0;
    if (!ModuleRules::controlModeChannels(mode, inputs, outputs))
        return false;
    record.bytes[2] = quint8((record.bytes[2] & 0x80) | ((m_inputOffset + inputs) & 0x7F));
    record.bytes[4] = quint8((record.bytes[4] & 0x80) | ((m_outputOffset + outputs) & 0x7F));
    return true;
}

bool Slave::applyControlModeToRecord(RIDURURA &record) const
{
    const std::lock_guard<std::mutex> lock(m_lock);
    return applyControlModeToRecordLocked(record);
}

void Slave::applyControlModeLocked()
{
    const ItemInfo *item = controlModeItemLocked();
    if (!item)
        return;
    int inputs = 0;
    int outputs = 0;
    if (!ModuleRules::controlModeChannels(ZarnBase::valueToInt(item->value), inputs, outputs))
        return;
    m_inputChannelCount = m_nominalInputChannelCount = inputs;
    m_outputChannelCount = m_nominalOutputChannelCount = outputs;
    if (const ItemsInfo *config = groupLocked(configDataName)) {
        for (ItemInfo *entry : config->items) {
            if (entry && entry->paramType == PARAM_INPUT)
                entry->channels = quint16(inputs);
            else if (entry && entry->paramType == PARAM_OUTPUT)
                entry->channels = quint16(outputs);
        }
    }
    for (const auto &[name, count] : {std::pair{inputGroupName, inputs}, std::pair{outputGroupName, outputs}}) {
        const ItemsInfo *group = groupLocked(name);
        if (!group)
            continue;
        for (int i = 0; i < group->items.size(); ++i) {
            ItemInfo *entry = group->items.at(i);
            if (!entry)
                continue;
            entry->channels = quint16(count);
            if (i >= count)
                ZarnBase::setValueFromInt(entry->value, 0);
        }
    }
}

void Slave::applyControlMode()
{
    const std::lock_guard<std::mutex> lock(m_lock);
    applyControlModeLocked();
}

void Slave::setConfigItemByText(int index, const QString &text)
{
    const std::lock_guard<std::mutex> lock(m_lock);
    ItemInfo *item = itemLocked(configDataName, index);
    if (!item)
        return;
    int key = 0;
    for (auto it = item->enumMap.constBegin(); it != item->enumMap.constEnd(); ++it) {
        if (it.value() == text) {
            key = it.key();
            break;
        }
    }
    item->value.bytes = QByteArray(1, char(key));
}

void Slave::setConfigItemAddress(int index, short address, short channels)
{
    const std::lock_guard<std::mutex> lock(m_lock);
    if (ItemInfo *item = itemLocked(configDataName, index)) {
        item->bitAddress = quint16(address);
        item->channels = quint16(channels);
    }
}

bool Slave::isSpeedParameter(const QString &name) const
{
    return ModuleRules::isSpeedParameter(moduleIdent(), name);
}

UserDefaults::Values Slave::userDefaultOverrides() const
{
    const UserDefaults::Model model = userDefaults();
    if (model.parameters.isEmpty())
        return UserDefaults::Values();
    UserDefaults::Values values;
    QString error;
    if (!UserDefaults::loadSavedValues(model, &values, &error))
        qWarning() << "Reset uses XML defaults:" << error;
    return values;
}

// --- record apply ----------------------------------------------------------------------------

// Spreads a record over CONFIG-DATA. A channel field counts the allocated channels plus the area
// offset; what is kept is the allocated count, so that the next image adds the offset once again
// rather than twice.
void Slave::parseRecordLocked(VUDOREDO record, bool channelsFromRecord, bool countsReplaceFields)
{
    ItemsInfo *config = groupLocked(configDataName);
    if (!config)
        return;
    if (countsReplaceFields) {
        replaceAreaField(&record.bytes[2], m_inputChannelCount);
        replaceAreaField(&record.bytes[4], m_outputChannelCount);
    } else if (channelsFromRecord) {
        stripAreaOffset(&record.bytes[2], m_inputOffset);
        stripAreaOffset(&record.bytes[4], m_outputOffset);
    }
    config->parseConfigInfo(record.toByteArray(), m_channelCount, channelsFromRecord);
}

void Slave::applyWriteRecord(RIDURURA record)
{
    const std::lock_guard<std::mutex> lock(m_lock);
    if (!m_itemGroups)
        return;
    m_stationNumber = m_configuredStation = record.stationToSet();
    parseRecordLocked(record.widened(), m_suportAsynChannel, false);
}

void Slave::applyKindWriteRecord(const KindRule &rule, const RIDURURA &record)
{
    const std::lock_guard<std::mutex> lock(m_lock);
    if (!m_itemGroups)
        return;
    m_stationNumber = m_configuredStation = record.stationToSet();
    int inputs = m_channelCount;
    int outputs = m_channelCount;
    if (rule.recordChannels) {
        inputs = qMax(ModuleRecords::areaChannelField(record.inputWord()) - m_inputOffset, 0);
        outputs = qMax(ModuleRecords::areaChannelField(record.outputWord()) - m_outputOffset, 0);
        if (inputs != 0)
            m_inputChannelCount = inputs;
        if (outputs != 0)
            m_outputChannelCount = outputs;
    }
    if (rule.renumberInputs)
        renumber(groupLocked(inputGroupName), record.inputWord(), inputs);
    if (rule.renumberOutputs)
        renumber(groupLocked(outputGroupName), record.outputWord(), outputs);
    parseRecordLocked(record.widened(), m_suportChangeableChannel, rule.recordChannels);
    if (rule.recordChannels)
        applyControlModeLocked();
}

void Slave::applyRecordStatus(const VUDOREDO &record)
{
    updateStatus(record.statusByte1());
    const std::lock_guard<std::mutex> lock(m_lock);
    const bool allocated = ModuleRecords::areaChannelField(record.inputWord()) != 0 ||
                           ModuleRecords::areaChannelField(record.outputWord()) != 0;
    const bool configured = allocated && m_stationNumber != 0;
    m_linkState = configured ? 2 : 1;
    m_words.setWord(4, configured ? 0 : 1);
    // Present on the bus as well: the online rule of the status byte.
    m_online = configured && m_words.word(1) != 0;
}

void Slave::applyKindInfoRecord(const KindRule &rule, const VUDOREDO &record)
{
    applyRecordStatus(record);
    const std::lock_guard<std::mutex> lock(m_lock);
    if (!m_itemGroups)
        return;
    const int inputField = ModuleRecords::areaChannelField(record.inputWord());
    const int outputField = ModuleRecords::areaChannelField(record.outputWord());
    if (rule.counts == KindRule::FieldCounts) {
        if (inputField != 0)
            m_inputChannelCount = inputField;
        if (outputField != 0)
            m_outputChannelCount = outputField;
    } else if (rule.counts == KindRule::FieldMinusOffset) {
        if (inputField != 0)
            m_inputChannelCount = qMax(inputField - m_inputOffset, 0);
        if (outputField != 0)
            m_outputChannelCount = qMax(outputField - m_outputOffset, 0);
    }
    const int inputs = rule.recordChannels ? m_inputChannelCount : m_channelCount;
    const int outputs = rule.recordChannels ? m_outputChannelCount : m_channelCount;
    if (rule.renumberInputs)
        renumber(groupLocked(inputGroupName), record.inputWord(), inputs);
    if (rule.renumberOutputs)
        renumber(groupLocked(outputGroupName), record.outputWord(), outputs);
    parseRecordLocked(record, m_suportChangeableChannel, rule.recordChannels);
    if (rule.recordChannels)
        applyControlModeLocked();
}

void Slave::setConfigData(QByteArray record)
{
    {
        const std::lock_guard<std::mutex> lock(m_lock);
        if (!m_itemGroups)
            return;
        if (m_words.word(1) == 0)
            parseRecordLocked(VUDOREDO::fromBytes(record), m_suportAsynChannel, false);
    }
    emit sigSetConfig(record);
}

void Slave::restoreDefaultConfig()
{
    const std::lock_guard<std::mutex> lock(m_lock);
    if (const ItemsInfo *config = groupLocked(configDataName)) {
        for (ItemInfo *item : config->items) {
            if (item)
                item->value.bytes.clear();
        }
    }
}

// --- parameter change ------------------------------------------------------------------------

bool Slave::requestParamChange(RIDURURA record, qulonglong requestId)
{
    const QByteArray ownUuid = uuid();
    auto refuse = [&](const QString &text) {
        emit sigParamChangeFinished(requestId, ownUuid, false, false, text);
        return false;
    };
    if (!hasModel())
        return refuse(tr("设备参数模型无效，未执行修改。"));
    if (!applyControlModeToRecord(record))
        return refuse(tr("控制模式无效，未执行参数修改。"));
    if (isLocal()) {
        {
            const std::lock_guard<std::mutex> lock(m_lock);
            parseRecordLocked(record.widened(), m_suportAsynChannel, false);
            applyControlModeLocked();
            m_stationNumber = m_configuredStation = record.stationToSet();
            const bool configured = m_stationNumber != 0;
            m_linkState = configured ? 2 : 1;
            m_online = configured;
            m_words.setWord(4, configured ? 0 : 1);
        }
        emit sigUpdateStaticConfig();
        emit sigParamChangeFinished(requestId, ownUuid, true, false, QString());
        return true;
    }
    if (!onBus() || statusWord(1) == 0)
        return refuse(tr("从站不在线，未执行参数修改。"));
    const QString resetRunning = tr("从站复位正在进行，请稍后重试。");
    const Token reset = resetTokenForUse();
    if (reset && reset->loadAcquire() != 0)
        return refuse(resetRunning);
    const Token param = paramBusyToken();
    if (!param || !param->testAndSetOrdered(0, 1))
        return refuse(tr("已有从站参数正在修改，请稍后重试。"));
    // A reset that started between the two checks keeps the bus: give the token back.
    if (reset && reset->loadAcquire() != 0) {
        param->storeRelease(0);
        return refuse(resetRunning);
    }
    m_paramChangeActive.storeRelease(1);
    emit sigSetUUIDConfig(record, requestId, ownUuid);
    return true;
}

void Slave::finishParamChange(qulonglong requestId, QByteArray uuid, bool success, bool uncertain,
                              QString message)
{
    if (m_paramChangeActive.testAndSetOrdered(1, 0)) {
        if (const Token param = paramBusyToken())
            param->storeRelease(0);
    }
    emit sigParamChangeFinished(requestId, uuid, success, uncertain, message);
}

// --- reset -----------------------------------------------------------------------------------

bool Slave::cleanSlaveID()
{
    const Token param = paramBusyToken();
    if (param && param->loadAcquire() != 0)
        return false;
    int previous = 0;
    forever {
        previous = m_resetState.loadAcquire();
        if (previous == 1)
            return false;
        if (m_resetState.testAndSetOrdered(previous, 1))
            break;
    }
    const Token reset = resetTokenForUse();
    bool taken = reset && reset->testAndSetOrdered(0, 1);
    // A parameter change that started between the two checks keeps the bus.
    if (taken && param && param->loadAcquire() != 0) {
        reset->storeRelease(0);
        taken = false;
    }
    if (!taken) {
        if (m_resetState.testAndSetOrdered(1, previous))
            emit sigResetStateChanged(previous);
        return false;
    }
    emit sigResetStateChanged(1);
    if (QMetaObject::invokeMethod(this, "executeCleanSlaveID", Qt::QueuedConnection))
        return true;
    endReset(3);
    return false;
}

void Slave::endReset(int state)
{
    const bool moved = m_resetState.testAndSetOrdered(1, state);
    if (const Token reset = resetTokenForUse())
        reset->storeRelease(0);
    if (moved)
        emit sigResetStateChanged(state);
}

void Slave::executeCleanSlaveID()
{
    if (m_resetState.loadAcquire() != 1)
        return;
    const UserDefaults::Values values = userDefaultOverrides();
    QByteArray payload;
    {
        const std::lock_guard<std::mutex> lock(m_lock);
        RIDURURA record;
        record.setStation(m_stationNumber);
        bool built = true;
        if (const ItemsInfo *config = groupLocked(configDataName)) {
            for (const ItemInfo *item : config->items) {
                if (item && !ModuleRules::isAreaRole(item->paramType) &&
                    !writeParameterItemLocked(record.parameterField(), item, true, values)) {
                    built = false;
                    break;
                }
            }
        }
        if (built)
            payload = ModuleRecords::resetPayload(m_uuid, record);
    }
    if (payload.isEmpty()) {
        endReset(3);
        return;
    }
    emit sigCleanConfig(payload);
}

void Slave::finishCleanSlaveID(bool success)
{
    endReset(success ? 2 : 3);
}

void Slave::resetCleanState()
{
    forever {
        const int state = m_resetState.loadAcquire();
        if (state == 0 || state == 1)
            return;
        if (m_resetState.testAndSetOrdered(state, 0)) {
            emit sigResetStateChanged(0);
            return;
        }
    }
}

// --- slots -----------------------------------------------------------------------------------

void Slave::onStopLighting()
{
    emit sigCloseLamp();
    setOnBus(false);
}

void Slave::onReadChannel(int sid, int share, int channel)
{
    const std::lock_guard<std::mutex> lock(m_lock);
    if (sid != m_stationNumber)
        return;
    m_shareFlag = share;
    m_readChannel = channel;
}

void Slave::onUpdateIOData()
{
    emit sigUpdateIOData(stationNumber());
}
