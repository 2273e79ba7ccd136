// CSV import into an adapter: rows matched to live modules and kept as a plan that is checked as a
// whole before the download writes it; rows applied directly to the modules of a manual adapter;
// the export rows.
#include "adapter/Adapter.h"

#include "model/DeviceXmlLodaing.h"
#include "model/ItemInfo.h"
#include "model/ModuleRecords.h"
#include "model/Slave.h"
#include "model/SlaveFactory.h"
#include "model/SlaveRecordAdopt.h"

#include <QCoreApplication>
#include <QDebug>
#include <QThread>
#include <QTimer>
#include <QVector>

#include <algorithm>
#include <memory>

namespace {

// Size of each image, input and output, in bits. Valid bit addresses are 0 to 511.
constexpr int ImageBits = 512;
// A speed parameter is a percentage, whatever width its item has.
constexpr quint32 SpeedPercentMaximum = 100;

// One split line. A number that cannot be read leaves its flag false and does not make splitRow
// fail, so callers must test stationRead and alignmentRead before using the values.
struct CsvRow
{
    QStringList fields;
    bool withUid = false;
    QString typeText;
    QString ident;
    bool stationRead = false;
    uint station = 0;
    bool alignmentRead = false;
    uint alignment = 0;
};

// Fields kept as split, empty ones included: 16 of them, or 17 with the UUID as the ninth.
bool splitRow(const QString &line, bool withUid, CsvRow &row)
{
    row.fields = line.split(QLatin1Char(','));
    if (row.fields.size() != (withUid ? 17 : 16))
        return false;
    row.withUid = withUid;
    row.typeText = row.fields[0].trimmed();
    // Only the format without a UUID has a leading '#' removed from the type text; with a UUID the
    // text is kept as written.
    if (!withUid && row.typeText.startsWith(QLatin1Char('#')))
        row.typeText.remove(0, 1);
    row.ident = row.fields[7].trimmed();
    row.station = row.fields[1].trimmed().toUInt(&row.stationRead, 10);
    row.alignment = row.fields[2].trimmed().toUInt(&row.alignmentRead, 10);
    return true;
}

// Exactly the 24 hexadecimal digits of a 12-byte UUID: fromHex alone skips what is not a digit.
bool rowUuid(const CsvRow &row, QByteArray &uuid)
{
    // The text is upper-cased because uuidText writes upper case, so lower-case digits pass the
    // comparison too.
    const QString text = row.fields[8].trimmed().toUpper();
    uuid = QByteArray::fromHex(text.toLatin1());
    return uuid.size() == 12 && uuidText(uuid) == text;
}

// A copy of what the check needs from one item, so no item pointer is used after the inspectGroups
// callback has returned.
struct ItemLimit
{
    QString name;
    int dataType;
    int bitAddress;
    int bitLength;
    QList<int> enumKeys;
};

// Limits apply to the raw unsigned bits, so a negative 16-bit number such as 0xFFFF passes for
// ITEM_INT. A type not listed gets the full 32 bits and is in effect unlimited.
quint32 typeMaximum(int dataType)
{
    switch (dataType) {
    case ITEM_BOOL:
        return 1;
    case ITEM_CHAR:
        return 0xFF;
    case ITEM_INT:
    case ITEM_UINT:
        return 0xFFFF;
    default:
        return 0xFFFFFFFFu;
    }
}

// The parameter words of a row pass through to the device as they stand, so every item of the
// module's CONFIG-DATA must find a value its description allows: within its data type, within
// the range the model gives it and, when it has an enumeration, one of its values.
bool parametersAllowed(const Slave *s, const RIDURURA &record)
{
    QList<ItemLimit> limits;
    bool described = false;
    s->inspectGroups([&](const Slave::ItemGroups *groups) {
        const ItemsInfo *config = groups ? groups->value(QStringLiteral("CONFIG-DATA")) : nullptr;
        if (!config)
            return;
        described = true;
        for (const ItemInfo *item : config->items) {
            // Station and area items are left out: the record carries those in its own station and
            // area words, not in the parameter field checked below.
            if (!item || item->paramType == PARAM_SID || item->paramType == PARAM_INPUT
                || item->paramType == PARAM_OUTPUT)
                continue;
            limits.append({item->name, item->dataType, item->bitAddress, item->bitLength, item->enumMap.keys()});
        }
    });
    // A module without CONFIG-DATA is refused, since nothing says what its words may hold. A
    // CONFIG-DATA group with no items to check is accepted.
    if (!described)
        return false;
    for (const ItemLimit &limit : qAsConst(limits)) {
        // Tested before the read, so that readParameter is not asked for bits outside the
        // parameter field.
        if (!ModuleRecords::isParameterRange(limit.bitAddress, limit.bitLength))
            return false;
        const quint32 value = ModuleRecords::readParameter(record.parameterField(), limit.bitAddress, limit.bitLength);
        quint32 maximum = typeMaximum(limit.dataType);
        if (s->isSpeedParameter(limit.name))
            maximum = qMin<quint32>(maximum, SpeedPercentMaximum);
        bool allowed = value <= maximum;
        if (allowed && !limit.enumKeys.isEmpty()) {
            // Keys are signed and are cut to the item's width before comparing: key -1 in a 4-bit
            // item matches value 15. A width of 32 is handled apart because shifting a 32-bit
            // number by 32 is undefined.
            const quint32 mask = limit.bitLength < 32 ? (quint32(1) << limit.bitLength) - 1 : 0xFFFFFFFFu;
            allowed = std::any_of(limit.enumKeys.cbegin(), limit.enumKeys.cend(),
                                  [&](int key) { return (quint32(key) & mask) == value; });
        }
        if (!allowed) {
            qWarning() << "CSV row refused: parameter" << limit.name << "value" << value;
            return false;
        }
    }
    return true;
}

// The row's own part of its write record, which needs no module: the file gives area starts in
// address units and the record carries them as bit addresses, which must fit its 9-bit field; the
// parameter words must be 16-bit numbers.
bool rowFields(const CsvRow &row, int unit, RIDURURA &record)
{
    // Fields 3 to 6 are input start, input count, output start and output count, so even positions
    // are starts. On a false return the record may be partly filled and must not be used.
    uint area[4] = {0, 0, 0, 0};
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        area[i] = row.fields[3 + i].trimmed().toUInt(&ok, 10);
        const bool start = i % 2 == 0;
        // The start is limited before it is multiplied, so a huge number cannot wrap round into
        // range. With unit 8, start 63 gives bit 504 and passes, while 64 gives 512 and is
        // refused. A count has seven bits, hence 127.
        if (!ok || (start ? area[i] > 511 || area[i] * uint(unit) > 511 : area[i] > 127))
            return false;
    }
    record = RIDURURA();
    record.setStationToSet(quint8(row.station));
    record.setInputWord(ModuleRecords::areaWord(int(area[0]) * unit, int(area[1])));
    record.setOutputWord(ModuleRecords::areaWord(int(area[2]) * unit, int(area[3])));
    // The UUID column moves the eight parameter words from fields 8 to 15 to fields 9 to 16.
    const int first = row.withUid ? 9 : 8;
    quint8 *field = record.parameterField();
    for (int i = 0; i < 8; ++i) {
        bool ok = false;
        const uint word = row.fields[first + i].trimmed().toUInt(&ok, 10);
        if (!ok || word > 0xFFFF)
            return false;
        // Each word is stored low byte first: 300 becomes 0x2C, 0x01.
        field[2 * i] = quint8(word & 0xFF);
        field[2 * i + 1] = quint8(word >> 8);
    }
    return true;
}

// The module's part: its station, its control mode and the values its description allows.
bool moduleAllows(const Slave *s, RIDURURA &record)
{
    // The control mode is applied first because it can change the record, and the parameters are
    // checked in the form that would be written.
    record.setStation(s->stationNumber());
    return s->applyControlModeToRecord(record) && parametersAllowed(s, record);
}

// The write record of a row for module `s`.
bool rowRecord(const CsvRow &row, const Slave *s, int unit, RIDURURA &record)
{
    // The order matters: rowFields starts from an empty record and would wipe the station that
    // moduleAllows sets.
    return rowFields(row, unit, record) && moduleAllows(s, record);
}

// The description of an ident. A module made for an ident no description has takes another
// ident, so its row is refused.
ZarnBaseXML::ModulePtr description(const QString &ident)
{
    // Libraries are searched in order and the first one that knows the ident wins. The result is
    // null when none does.
    const QList<ZarnBaseXML::DeviceLibrary> libraries = DeviceXmlLodaing::instance()->librariesSnapshot();
    for (const ZarnBaseXML::DeviceLibrary &library : libraries) {
        if (ZarnBaseXML::ModulePtr module = library.findModule(ident))
            return module;
    }
    return ZarnBaseXML::ModulePtr();
}

// The product code of an ident "#" followed by hexadecimal digits.
bool identCode(const QString &ident, quint16 &code)
{
    // "#1A2B" gives 0x1A2B; "#12345" is refused because it exceeds 16 bits. `code` is written even
    // when the result is false, so the caller must test the result.
    bool ok = false;
    const uint value = ident.mid(1).toUInt(&ok, 16);
    code = quint16(value);
    return ident.startsWith(QLatin1Char('#')) && ok && value <= 0xFFFF;
}

struct Range
{
    int start;
    int length;
};

// The channel field times the bits per channel gives the length: address 32 with 4 channels of 16
// bits covers bits 32 to 95.
Range areaRange(quint16 word, int bitSize)
{
    return {ModuleRecords::areaAddress(word), ModuleRecords::areaChannelField(word) * bitSize};
}

} // namespace

// A trial module that never joins the module list. It is kept between rows so that a run of rows
// with the same description and alignment builds it only once.
struct Adapter::CsvProbe
{
    ZarnBaseXML::ModulePtr model;
    int alignment = 1;
    std::unique_ptr<Slave> module;
};

// A plan runs through this call, one addCsvPlanLine per row, confirmCsvPlan, and finally
// finishCsvPlan or cancelCsvPlan. False means an earlier plan is still present, and it is left
// untouched.
bool Adapter::beginCsvPlan()
{
    if (m_csvPlanPresent)
        return false;
    clearCsvPlan();
    m_csvPlanPresent = true;
    return true;
}

// Returns true when the row was refused and false when it joined the plan. The output values are
// filled as far as the checks got, so a refused row can still be reported with its station and
// type. Nothing is written to a module here.
bool Adapter::addCsvPlanLine(const QString &line, QString *typeText, QString *matchedStation, int *station,
                             bool withUid)
{
    if (!station || !m_csvPlanPresent || m_csvPlanConfirmed)
        return true;
    CsvRow row;
    if (!splitRow(line, withUid, row))
        return true;
    if (!row.stationRead || row.station < 1 || row.station > 128 || !row.alignmentRead
        || (row.alignment != 1 && row.alignment != 8) || int(row.alignment) != m_alignment || row.ident.isEmpty())
        return true;
    *station = int(row.station);
    if (typeText)
        *typeText = row.typeText;
    // When two rows name the same station, the first accepted one keeps it.
    if (m_csvPlanStations.contains(int(row.station)))
        return true;

    Slave *s = nullptr;
    if (withUid) {
        QByteArray uuid;
        if (!rowUuid(row, uuid))
            return true;
        s = findSlaveByUuid(uuid);
        if (!s || m_csvPlanEntries.contains(uuid))
            return true;
    } else {
        const QList<Slave *> list = slaveList();
        // Modules already in the plan are passed over, so two rows of the same ident take two
        // different unnumbered modules, in list order.
        auto pick = [&](uint wanted) -> Slave * {
            for (Slave *c : list)
                if (!m_csvPlanEntries.contains(c->uuid()) && c->stationNumber() == wanted && c->moduleIdent() == row.ident)
                    return c;
            return nullptr;
        };
        // A module already at the row's station is preferred; only then is an unnumbered one, at
        // station 0, taken.
        s = pick(row.station);
        if (!s)
            s = pick(0);
    }
    // The ident test matters for a match by UUID, where the row could name another kind of module.
    // The other two tests keep out modules that validateCsvPlan would report as offline or
    // resetting.
    if (!s || s->moduleIdent() != row.ident || s->statusWord(1) == 0 || s->resetState() == 1)
        return true;
    if (matchedStation)
        *matchedStation = QString::number(s->stationNumber());
    RIDURURA record;
    if (!rowRecord(row, s, m_alignment, record))
        return true;
    const QByteArray uuid = s->uuid();
    // The entries, the UUID order and the stations must be updated together: validateCsvPlan
    // refuses a plan whose first two differ in size, and the station set blocks repeated rows.
    m_csvPlanEntries.insert(uuid, CsvPlanEntry{uuid, row.typeText, record.toByteArray()});
    m_csvPlanUuids.append(uuid);
    m_csvPlanStations.insert(int(row.station));
    return false;
}

// As in addCsvPlanLine, true means refused. An accepted row changes the module in memory at once,
// creating it if the list has none that matches.
bool Adapter::addCsvStaticSlave(const QString &line, QString *typeText, QString *matchedStation, int *station,
                                bool withUid)
{
    CsvRow row;
    if (!station || !splitRow(line, withUid, row))
        return true;
    if (!row.stationRead || row.station < 1 || row.station > 128 || row.ident.isEmpty())
        return true;
    *station = int(row.station);
    if (typeText)
        *typeText = row.typeText;
    QByteArray uuid;
    if (withUid && !rowUuid(row, uuid))
        return true;
    // Everything the row can be refused for by itself is settled before a module is looked up or
    // made, so a file of refused rows costs no more than reading it.
    RIDURURA record;
    quint16 code = 0;
    if (!rowFields(row, m_alignment, record))
        return true;
    stopPollTimer();

    Slave *s = withUid ? findSlaveByUuid(uuid) : findSlaveBySid(int(row.station));
    if (s) {
        if (matchedStation && s->moduleIdent() == row.ident)
            *matchedStation = QString::number(s->configuredStation());
        // An existing module of another ident is not replaced; the row is refused.
        if (s->moduleIdent() != row.ident || !moduleAllows(s, record))
            return true;
    } else {
        const ZarnBaseXML::ModulePtr model = description(row.ident);
        if (!identCode(row.ident, code) || !model)
            return true;
        // What the description allows is checked on a module of the kind the row names before one
        // joins the list.
        VUDOREDO info;
        info.setStation(quint8(row.station));
        info.setProductCode(code);
        // The trial module is rebuilt only when the description or the address unit changes, since
        // both shape what it allows.
        if (!m_csvProbe || m_csvProbe->model != model || m_csvProbe->alignment != m_alignment) {
            m_csvProbe = std::make_shared<CsvProbe>();
            m_csvProbe->model = model;
            m_csvProbe->alignment = m_alignment;
            m_csvProbe->module.reset(SlaveFactory::createSlave(row.ident, quint8(row.station)));
            adoptModuleRecord(*m_csvProbe->module, info, m_alignment);
        }
        const Slave *probe = m_csvProbe->module.get();
        // The factory can return a module with a different ident, and its limits would then not be
        // those of the row.
        if (probe->moduleIdent() != row.ident)
            return true;
        if (matchedStation)
            *matchedStation = QString::number(row.station);
        if (!moduleAllows(probe, record))
            return true;
        Slave *created = createStaticSlave(int(row.station), info.toByteArray());
        // Repeated on the real module because the trial module may carry the station of an earlier
        // row, and moduleAllows copies the module's station into the record.
        if (!moduleAllows(created, record)) {
            {
                // createStaticSlave has already put the module in the list, so it is taken out
                // under the lock before being deleted; otherwise the list would keep a dangling
                // pointer.
                std::lock_guard<std::mutex> lock(m_listMutex);
                m_slaves.removeAll(created);
            }
            delete created;
            return true;
        }
        s = created;
        if (withUid)
            s->setUuid(uuid);
        // Manual modules live in the GUI thread, wherever the row was read.
        if (QCoreApplication::instance())
            s->moveToThread(QCoreApplication::instance()->thread());
    }
    s->setModelName(row.typeText);
    s->applyWriteRecord(record);
    showWrittenState(s);
    return false;
}

// Checks the bus as it would be after the download: planned modules count with their planned
// station and areas, the others with their present ones. Stations and image bits are tallied, and
// a tally above 1 is a conflict. An empty list means the plan can be written.
QStringList Adapter::validateCsvPlan() const
{
    if (!m_csvPlanPresent)
        return {tr("CSV导入计划不存在。")};
    if (m_csvPlanUuids.isEmpty() || m_csvPlanUuids.size() != m_csvPlanEntries.size())
        return {tr("CSV中没有完整的设备配置计划。")};

    QStringList errors;
    // 129 entries let station 128 be used directly as an index; entry 0 stays unused.
    QVector<int> stations(129, 0);
    QVector<int> inputs(ImageBits, 0);
    QVector<int> outputs(ImageBits, 0);
    QSet<QByteArray> live;
    const bool manual = m_staticAdapter != 0;
    auto count = [&](QVector<int> &bits, Range r, const QString &rangeError, const QByteArray &uuid) {
        // An area outside the image is reported and not tallied, which keeps the loop below within
        // the vector. Start 8 with length 16 raises bits 8 to 23.
        if (r.start < 0 || r.length < 0 || r.start + r.length > ImageBits) {
            errors << rangeError.arg(uuidText(uuid));
            return;
        }
        for (int b = r.start; b < r.start + r.length; ++b)
            ++bits[b];
    };
    for (const Slave *s : slaveList()) {
        const QByteArray uuid = s->uuid();
        int station = s->stationNumber() != 0 ? s->stationNumber() : s->configuredStation();
        Range in{0, 0}, out{0, 0};
        bool counted = false;
        const auto entry = m_csvPlanEntries.constFind(uuid);
        if (entry != m_csvPlanEntries.constEnd()) {
            // Noted before the checks below, so a module that fails one is not also reported as
            // missing from the list.
            live.insert(uuid);
            if (entry->record.size() != RIDURURA::Size) {
                errors << tr("UUID %1：配置计划长度不正确。").arg(uuidText(uuid));
                continue;
            }
            if (s->statusWord(1) == 0 || s->resetState() == 1) {
                errors << tr("UUID %1：设备不在线或正在复位。").arg(uuidText(uuid));
                continue;
            }
            const RIDURURA record = RIDURURA::fromBytes(entry->record);
            station = record.stationToSet();
            // Address fields are bit addresses whatever the address unit.
            in = areaRange(record.inputWord(), s->bitSize());
            out = areaRange(record.outputWord(), s->bitSize());
            counted = true;
            if (station < 1 || station > 128)
                errors << tr("UUID %1：目标站号超出1到128。").arg(uuidText(uuid));
        } else {
            // Four 16-bit values, lowest first: input start, input length, output start, output
            // length. 0x0010000800200000 means input bits 0 to 31 and output bits 8 to 23.
            const quint64 areas = s->ioAreas();
            in = {int(areas & 0xFFFF), int((areas >> 16) & 0xFFFF)};
            out = {int((areas >> 32) & 0xFFFF), int((areas >> 48) & 0xFFFF)};
            // A module outside the plan occupies its areas only with a station and link state 2,
            // and on a real bus only with a nonzero status word 1. Its station is tallied below in
            // any case.
            counted = station != 0 && s->linkState() == 2 && (manual || s->statusWord(1) != 0);
        }
        if (station >= 1 && station <= 128)
            ++stations[station];
        if (counted) {
            count(inputs, in, tr("UUID %1：输入区地址超出范围。"), uuid);
            count(outputs, out, tr("UUID %1：输出区地址超出范围。"), uuid);
        }
    }
    for (const QByteArray &uuid : m_csvPlanUuids)
        if (!live.contains(uuid))
            errors << tr("UUID %1：设备已不在当前列表中。").arg(uuidText(uuid));

    // Returns the lowest index used more than once, or -1, so each table reports at most one
    // conflict at a time. Stations are searched from 1, but image bits from 0 because bit 0 is a
    // real address.
    auto firstShared = [](const QVector<int> &counts, int from) {
        for (int i = from; i < counts.size(); ++i)
            if (counts[i] > 1)
                return i;
        return -1;
    };
    if (const int st = firstShared(stations, 1); st >= 0)
        errors << tr("目标站号%1存在冲突。").arg(st);
    if (const int bit = firstShared(inputs, 0); bit >= 0)
        errors << tr("输入区地址%1存在冲突。").arg(bit);
    if (const int bit = firstShared(outputs, 0); bit >= 0)
        errors << tr("输出区地址%1存在冲突。").arg(bit);
    return errors;
}

// Returns an empty text on success and the reason otherwise. Success leaves the bus reserved and
// polling stopped until finishCsvPlan or cancelCsvPlan releases them.
QString Adapter::confirmCsvPlan()
{
    if (!m_csvPlanPresent)
        return tr("CSV导入计划不存在。");
    if (m_csvPlanConfirmed)
        return tr("CSV批量配置已经开始。");
    // Checked again here because modules may have left the list or changed since their rows were
    // added.
    const QStringList errors = validateCsvPlan();
    if (!errors.isEmpty())
        return errors.join(QLatin1Char('\n'));
    if (!usbStatusCheck())
        return tr("适配器离线，CSV配置未下发。");
    // Read before the timer is stopped, since afterwards it would always appear inactive and
    // polling would not be resumed.
    m_csvPollTimerWasActive = isPollTimerActive();
    m_synchronousIo = 1;
    stopPollTimer();
    m_csvPlanConfirmed = true;
    return QString();
}

// Resets the plan's own data only. The remembered timer state is lost too, so callers that need it
// copy it first, and they release the bus themselves.
void Adapter::clearCsvPlan()
{
    m_csvPlanUuids.clear();
    m_csvPlanEntries.clear();
    m_csvPlanStations.clear();
    m_csvPlanPresent = false;
    m_csvPlanConfirmed = false;
    m_csvPollTimerWasActive = false;
}

void Adapter::cancelCsvPlan()
{
    const bool wasConfirmed = m_csvPlanConfirmed;
    const bool polled = m_csvPollTimerWasActive;
    clearCsvPlan();
    // A plan that was not confirmed never took the bus, so m_synchronousIo may belong to another
    // operation and is left alone.
    if (!wasConfirmed)
        return;
    m_synchronousIo = 0;
    if (m_online && polled && m_pollTimer && !m_pollTimer->isActive())
        startPollTimer(m_timings.pollPeriodMs);
}

void Adapter::finishCsvPlan(int successCount, const QStringList &failures, bool offline)
{
    const bool polled = m_csvPollTimerWasActive;
    // Taken before the plan is cleared. The failure count is derived from it: 10 planned with 8
    // successes reports 2, however many texts `failures` holds.
    const int planned = m_csvPlanUuids.size();
    clearCsvPlan();
    m_synchronousIo = 0;
    if (!offline && m_online && polled && m_pollTimer && !m_pollTimer->isActive())
        startPollTimer(m_timings.pollPeriodMs);
    // Sent last, when the plan is gone and the bus released, so a receiver can begin a new plan
    // straight away.
    emit sigCsvConfigFinished(successCount, planned - successCount, failures);
}

QStringList Adapter::csvExportLines(bool withUid) const
{
    QStringList lines;
    for (const Slave *s : slaveList()) {
        // A module whose text is blank gets no line, so the export can have fewer lines than the
        // list has modules.
        const QString text = s->configText(withUid);
        if (!text.trimmed().isEmpty())
            lines.append(text);
    }
    return lines;
}
