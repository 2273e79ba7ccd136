/*
 * Holds one module's state behind a single mutex and loads, publishes and frees its parameter
 * groups. loadModel fills the fields and the group map from a description, unloadModel and the
 * destructor free the map through releaseGroupsLocked, and the item setters find their rows
 * through itemLocked. The mutex is not recursive: methods named Locked expect it to be held, while
 * accessors such as hasModel or stationNumber take it themselves and would deadlock if called
 * under it. The busy tokens are atomics shared with other modules, so the destructor gives back
 * those this module still holds.
 */
#include "model/Slave.h"

#include "model/SlaveInternal.h"

#include <QCoreApplication>
#include <QDebug>

using namespace SlaveDetail;

namespace {

void registerSlaveTypes()
{
    // Qt needs the type registered before a queued connection can carry it as an argument.
    qRegisterMetaType<SlaveStatusWords>("SlaveStatusWords");
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(registerSlaveTypes)

Slave::Slave(uchar station) : QObject(nullptr), m_stationNumber(station), m_configuredStation(station)
{
    // With the automatic connection type, a sigSetWriteIO emitted from another thread is queued to
    // the module's own thread.
    connect(this, &Slave::sigSetWriteIO, this, &Slave::onUpdateIOData);
}

Slave::~Slave()
{
    // Other modules share the token, so it is freed only when this module's own flag was set; the
    // atomic swap lets just one caller win that release.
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
    // Emitted before the lock is taken, since a directly connected receiver may call a getter that
    // locks.
    emit sigDelete();
    const std::lock_guard<std::mutex> lock(m_lock);
    releaseGroupsLocked(false);
}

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
    // A failure here only warns; the model still loads without usable user defaults.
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
        // A DO module with both elements gets PARAM_OUTPUT for both; with a TxPdo alone, that
        // group stays PARAM_OTHER.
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
        // insert would overwrite the pointer of a group with the same name and leak it, so the old
        // group and its items go first.
        if (ItemsInfo *replaced = groups->value(group->name)) {
            qDeleteAll(replaced->items);
            delete replaced;
        }
        groups->insert(group->name, group);
    };
    addPdoGroup(d.rxPdo.data(), inputRole);
    addPdoGroup(d.txPdo.data(), outputRole);

    {
        // The groups are built before locking, then published together with their fields, so a
        // holder of the lock never sees a half-loaded model.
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
        // Runs last so that the control mode can replace the nominal counts just copied from the
        // description.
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

// With deferred set, items and groups live on until the event loop deletes them, so code still
// running in their thread can finish with a pointer it holds. The map itself is deleted at once in
// both cases.
void Slave::releaseGroupsLocked(bool deferred)
{
    if (!m_itemGroups)
        return;
    for (ItemsInfo *group : qAsConst(*m_itemGroups)) {
        if (!group)
            continue;
        for (ItemInfo *item : qAsConst(group->items)) {
            // A null item takes the else branch, where delete does nothing.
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

ItemsInfo *Slave::groupLocked(const QString &name) const
{
    return m_itemGroups ? m_itemGroups->value(name) : nullptr;
}

ItemInfo *Slave::itemLocked(const QString &group, int index) const
{
    const ItemsInfo *g = groupLocked(group);
    // Out-of-range indexes end here because QList-style at() requires a valid one; a stored entry
    // may still be null, so callers test the result.
    if (!g || index < 0 || index >= g->items.size())
        return nullptr;
    return g->items.at(index);
}

void Slave::setUuid(const QByteArray &uuid)
{
    const std::lock_guard<std::mutex> lock(m_lock);
    m_uuid = uuid;
    // The bytes 0x1a 0x2b are shown as "1A2B".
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

void Slave::setConfigItemByText(int index, const QString &text)
{
    const std::lock_guard<std::mutex> lock(m_lock);
    ItemInfo *item = itemLocked(configDataName, index);
    if (!item)
        return;
    // Stays 0 when no entry has this text, and that 0 is then stored as the value.
    int key = 0;
    for (auto it = item->enumMap.constBegin(); it != item->enumMap.constEnd(); ++it) {
        if (it.value() == text) {
            key = it.key();
            break;
        }
    }
    // The value is a single byte, so key 3 becomes 0x03 and only the low eight bits of a key are
    // kept.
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

bool Slave::isResetBusy() const
{
    // The copied shared pointer keeps the counter alive after the lock is released, even if the
    // module is given another token meanwhile. No token counts as not busy.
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

void Slave::onStopLighting()
{
    emit sigCloseLamp();
    setOnBus(false);
}

void Slave::onReadChannel(int sid, int share, int channel)
{
    const std::lock_guard<std::mutex> lock(m_lock);
    // A request for another station leaves the stored channel and share flag alone.
    if (sid != m_stationNumber)
        return;
    m_shareFlag = share;
    m_readChannel = channel;
}

void Slave::onUpdateIOData()
{
    // stationNumber locks and unlocks before the signal goes out, so receivers may call back into
    // the module.
    emit sigUpdateIOData(stationNumber());
}
