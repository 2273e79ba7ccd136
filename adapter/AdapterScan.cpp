// The first read of the bus, module creation from information answers and UUID-scan records, the
// manual adapter's modules, and the occupancy views over the module list.
#include "adapter/Adapter.h"
#include "adapter/AreaAssignment.h"
#include "adapter/BusRecords.h"

#include "comm/UsbDevice.h"
#include "comm/ZBProtocol.h"
#include "model/ModuleRecords.h"
#include "model/ItemInfo.h"
#include "model/Slave.h"
#include "model/SlaveFactory.h"
#include "model/SlaveRecordAdopt.h"

#include <QDateTime>
#include <QDebug>
#include <QHash>
#include <QSet>

#include <algorithm>

namespace {
// Upper bound on the answers read in one UUID scan, shared by the first scan and the rescan; the
// end marker normally stops both sooner.
constexpr int MaxScanResponses = 1024;
} // namespace

void Adapter::wireSlave(Slave *s)
{
    s->setResetBusyToken(m_resetBusyToken);
    s->setParamBusyToken(m_paramBusyToken);
    // Made first, so the flag is up before the request can be stored: a refresh round under way
    // sees it and gives way.
    connect(
        s, &Slave::sigLigthing, this, [this](const QByteArray &) { m_lampOnItsWay = true; }, Qt::DirectConnection);
    connect(s, &Slave::sigLigthing, this, &Adapter::onSetSlaveLighting);
    connect(this, &Adapter::sigStopLighting, s, &Slave::onStopLighting);
    // A channel request makes a round trip: the module's signal goes out through the adapter's and
    // comes back to sigShareChannel2 of each wired module, the sender included.
    connect(s, &Slave::sigShareChannel, this, &Adapter::sigShareChannel);
    connect(this, &Adapter::sigShareChannel, s, &Slave::sigShareChannel2);
    connect(s, &Slave::sigReadChannel, this, &Adapter::sigReadChannel);
    connect(this, &Adapter::sigReadChannel, s, &Slave::onReadChannel);
    connect(s, &Slave::sigUpdateIOData, this, &Adapter::onWriteOutputData);
    connectUserCommand(s, &Slave::sigSetConfig, &Adapter::onSetSlaveConfig);
    connectUserCommand(s, &Slave::sigSetUUIDConfig, &Adapter::onSetSlaveUUIDConfig);
    connectUserCommand(s, &Slave::sigCleanConfig, &Adapter::onCleanSlaveConfig);
}

// Builds and wires a module but does not list it; the callers do that with appendSlave(). Returns
// null when the factory makes nothing for the record's module ident.
Slave *Adapter::makeBusSlave(const VUDOREDO &record)
{
    Slave *s = SlaveFactory::createSlave(record.moduleIdent(), record.station());
    if (!s)
        return nullptr;
    wireSlave(s);
    s->setOnBus(true);
    s->setUuid(record.uuid());
    adoptModuleRecord(*s, record, m_alignment);
    return s;
}

// The returned list is copied under the same lock as the append, so the caller can pass it to a
// signal without holding m_listMutex.
QList<Slave *> Adapter::appendSlave(Slave *s)
{
    std::lock_guard<std::mutex> lock(m_listMutex);
    m_slaves.append(s);
    return m_slaves;
}

// Runs the start-up steps in order: power, wait for an idle bus, station list, module infos, UUID
// scan, then the finished message and the poll timer. A failed power, idle or length check returns
// early with a message and without starting the poll timer.
void Adapter::loadAfterHidInit()
{
    if (!m_online) {
        startHidInit(false, 0, 0, QString());
        return;
    }
    QByteArray response;
    COMM_STATUS_TYPE st = exchange(ZBProtocol::buildReadPower(), response, m_timings.powerReadTimeoutMs);
    // Tested before the status, so an empty answer gives both the lost-data and the fault message,
    // whatever st says.
    if (response.isNull() || response.isEmpty()) {
        emit sigErrMessage(MSG_DATA_LOST, char(st), 0, USB_Success);
        emit sigErrMessage(MSG_COMM_FAULT, 0, 0, st);
        return;
    }
    if (st != USB_Success) {
        emit sigErrMessage(MSG_COMM_FAULT, 0, 0, st);
        return;
    }
    setStatus([&](AdapterStatus &s) {
        // An answer too short to hold a value gives 0 for it instead of reading past the end.
        s.power = response.size() > 4 ? quint8(response[4]) : 0;
        s.temperature = response.size() > 5 ? quint8(response[5]) : 0;
    });

    int busyStatus = USB_CrcError;
    const bool idle = waitBusIdle(response, busyStatus);
    if (!idle) {
        // Three ways of not being idle: a full answer means the wait ran out and the present list
        // is still delivered, a successful but short answer is lost data, and anything else is a
        // communication fault.
        if (busyStatus == USB_Success && response.size() > 5)
            emit sigSlaveLoadingFinished(MSG_READ_TIMEOUT, status(), slaveList(), 0);
        else if (busyStatus == USB_Success)
            emit sigErrMessage(MSG_DATA_LOST, 0, 0, USB_Success);
        else
            emit sigErrMessage(MSG_COMM_FAULT, 0, 0, COMM_STATUS_TYPE(busyStatus));
        return;
    }
    // The check comes before readSlaveInfos(), which clears the list, so a short answer leaves the
    // modules as they were.
    if (response.size() < 25) {
        emit sigErrMessage(MSG_DATA_LOST, 0, 0, COMM_STATUS_TYPE(busyStatus));
        return;
    }
    const QList<int> stations = BusRecords::stationList(response);
    m_reportedSlaveCount = BusRecords::moduleTotal(response);
    decodeAdapterStatus(quint8(response[1]));
    readSlaveInfos(stations);
    scanSlaveUuids();
    setStatus([&](AdapterStatus &s) { s.slaveCount = m_reportedSlaveCount; });
    emit sigSlaveLoadingFinished(m_listChanged ? MSG_SLAVE_LIST_CHANGED : MSG_SLAVE_LIST_LOADED, status(), slaveList(),
                                 0);
    startPollTimer(m_timings.pollPeriodMs);
}

// Starts from an empty list and asks each station in turn. A failed exchange costs only that
// station, while a successful but empty answer ends the round; modules made before that stay in
// the list.
void Adapter::readSlaveInfos(const QList<int> &stations)
{
    clearSlave();
    qDebug() << stations;
    for (int s : stations) {
        if (m_closing)
            return;
        QByteArray response;
        const COMM_STATUS_TYPE st = exchange(ZBProtocol::buildReadSlaveInfo(s), response, m_timings.requestTimeoutMs);
        qDebug() << "cmdGetSlaveInfo：" << response.toHex();
        if (st != USB_Success) {
            emit sigErrMessage(MSG_COMM_FAULT, char(st), 0, USB_Success);
            continue;
        }
        if (response.isEmpty()) {
            emit sigErrMessage(MSG_DATA_LOST, char(USB_Success), 0, USB_Success);
            return;
        }
        // The answer must name the station that was asked, or a late answer would be taken for the
        // wrong module. One shorter than 5 bytes counts as station 0.
        const int echoed = response.size() > 4 ? quint8(response[4]) : 0;
        if (echoed != s)
            continue;
        // For an answer of 6 bytes or fewer, mid() gives an empty payload, which
        // createSlaveFromInfo() turns down.
        createSlaveFromInfo(s, response.mid(6, 64));
    }
}

Slave *Adapter::createSlaveFromInfo(int station, const QByteArray &payload)
{
    if (payload.isEmpty())
        return nullptr;
    VUDOREDO record = VUDOREDO::fromPayload(payload);
    // The station that was asked replaces the one in the record, so the module is created under
    // the address it answered at.
    record.setStation(quint8(station));
    if (!record.describesModule() || ModuleRecords::isInvalidUuid(record.uuid()))
        return nullptr;
    Slave *s = makeBusSlave(record);
    if (!s)
        return nullptr;
    // Told outside the list lock: a receiver may read the list.
    const QList<Slave *> list = appendSlave(s);
    emit sigSlaveLoadingFinished(MSG_SLAVES_DISCOVERED, status(), list, list.size());
    return s;
}

// Adds the modules that the station reads did not yield, matching by UUID. If the start frame
// fails, it returns without touching m_uuidScanUnfinished or sending the exit frame.
void Adapter::scanSlaveUuids()
{
    QByteArray response;
    COMM_STATUS_TYPE st = exchange(ZBProtocol::buildStartUuidScan(), response, m_timings.requestTimeoutMs);
    if (st != USB_Success) {
        emit sigErrMessage(MSG_COMM_FAULT, char(st), 0, USB_Success);
        return;
    }
    // Holds the UUIDs of listed modules and grows with each one found. It is kept apart from the
    // answers of this scan, so a module already read by station is not mistaken for a repeat.
    QSet<QByteArray> known;
    // Modules without a UUID cannot be matched and are counted separately: 3 of them and 5 known
    // UUIDs give a total of 8.
    int noUuid = 0;
    {
        std::lock_guard<std::mutex> lock(m_listMutex);
        for (Slave *s : qAsConst(m_slaves)) {
            if (s->uuid().isEmpty())
                ++noUuid;
            else
                known.insert(s->uuid());
        }
    }
    emit sigSlaveLoadingFinished(MSG_SLAVES_DISCOVERED, status(), slaveList(), noUuid + known.size());

    // Bounded: an adapter that never sends its end marker must not hold the thread for good.
    QSet<QByteArray> returned;
    bool ended = false;
    for (int n = 0; n < MaxScanResponses && !m_closing; ++n) {
        st = exchange(ZBProtocol::buildReadNextUuid(), response, m_timings.requestTimeoutMs);
        if (st != USB_Success) {
            emit sigErrMessage(MSG_COMM_FAULT, char(st), 0, USB_Success);
            break;
        }
        if (response.size() <= 71) {
            emit sigErrMessage(MSG_DATA_LOST, char(USB_Success), 0, USB_Success);
            break;
        }
        const QByteArray payload = response.mid(ZBFrame::Payload, VUDOREDO::PayloadSize);
        const VUDOREDO record = VUDOREDO::fromPayload(payload);
        const QByteArray uuid = record.uuid();
        qDebug() << "----mac" << uuid.toHex().toUpper();
        if (!ModuleRecords::isInvalidUuid(uuid)) {
            // Each module answers once per scan; a repeat means the scan runs in circles.
            if (returned.contains(uuid)) {
                qWarning() << "repeated UUID in MAC scan:" << uuid.toHex().toUpper();
                emit sigErrMessage(MSG_DATA_LOST, char(USB_Success), 0, USB_Success);
                break;
            }
            returned.insert(uuid);
        }
        if (ModuleRecords::isEndMarker(uuid)) {
            // The total is announced first and then followed by exactly that many load steps, so a
            // receiver counting steps reaches it: a total of 8 gives 8 messages.
            const int total = noUuid + known.size();
            emit sigSlaveScanStarted(total);
            for (int i = 0; i < total; ++i)
                emit sigSlaveLoadingFinished(MSG_LOAD_STEP, status(), slaveList(), 0);
            ended = true;
            break;
        }
        if (ModuleRecords::isInvalidUuid(uuid)) {
            qWarning() << "invalid all-FF UUID in MAC scan";
            break;
        }
        // Skipped, but its UUID is already among the returned ones, so the same answer coming
        // again still ends the scan.
        if (!record.describesModule())
            continue;
        if (known.contains(uuid))
            continue;
        known.insert(uuid);
        createSlaveFromScan(payload);
        emit sigSlaveLoadingFinished(MSG_SLAVES_DISCOVERED, status(), slaveList(), noUuid + known.size());
    }
    // True after a failed exchange, a bad record or the read limit; closing the adapter does not
    // count as unfinished. Station repair reads it after its own reload.
    m_uuidScanUnfinished = !ended && !m_closing;
    if (m_uuidScanUnfinished)
        qWarning() << "MAC scan ended without its end marker";
    // The scan put the adapter into configuration mode; leave it whatever the outcome.
    exchange(ZBProtocol::buildExitConfigMode(), response, m_timings.requestTimeoutMs);
    // A partial list may lack the second holder of a station, so duplicates are judged only after
    // a complete scan.
    if (ended)
        markDuplicateStations();
}

// Appends without a message, unlike createSlaveFromInfo(); the scan loops report the change
// themselves. A record whose first status byte is 0 yields no module.
Slave *Adapter::createSlaveFromScan(const QByteArray &payload)
{
    const VUDOREDO record = VUDOREDO::fromPayload(payload);
    if (payload.isEmpty() || record.statusByte1() == 0)
        return nullptr;
    Slave *s = makeBusSlave(record);
    if (s)
        appendSlave(s);
    return s;
}

// Updates listed modules in place and appends new ones, so existing Slave pointers stay in use.
// True means the end marker was reached; on false, changes made so far remain and `observed` holds
// only part of the modules. No exit frame is sent from here, whatever the result.
bool Adapter::rescanSlaveUuids(QSet<Slave *> *observed, ScanYield *yield)
{
    QByteArray response;
    COMM_STATUS_TYPE st = exchange(ZBProtocol::buildStartUuidScan(), response, m_timings.requestTimeoutMs);
    if (listReadInterrupted())
        return false;
    if (st != USB_Success) {
        emit sigErrMessage(MSG_COMM_FAULT, 0, 0, st);
        return false;
    }
    QSet<QByteArray> seen;
    // Start and exit frames count with the reads; a scan this close to its end finishes.
    constexpr int FinishingReads = 3;
    for (int n = 0; n < MaxScanResponses; ++n) {
        // After n reads the cost is n + 2 frames, with start and exit. With a budget of 10 and a
        // whole scan of 20, it can give way up to n = 8. With a large budget, n = 16 leaves 4 and
        // may still yield, while n = 17 leaves 3 and runs to the end.
        if (yield && n + 2 <= yield->budget && yield->wholeScan - n > FinishingReads && userWorkWaiting()) {
            yield->gaveWay = true;
            yield->lost = n + 2;
            return false;
        }
        st = exchange(ZBProtocol::buildReadNextUuid(), response, m_timings.requestTimeoutMs);
        if (st != USB_Success) {
            emit sigErrMessage(MSG_COMM_FAULT, 0, 0, st);
            return false;
        }
        if (response.size() < 72) {
            emit sigErrMessage(MSG_DATA_LOST, char(USB_Success), 0, USB_Success);
            return false;
        }
        // Asked after each answer and before the record is used, so an interrupted read changes no
        // further module.
        if (listReadInterrupted())
            return false;
        const QByteArray payload = response.mid(ZBFrame::Payload, VUDOREDO::PayloadSize);
        const VUDOREDO record = VUDOREDO::fromPayload(payload);
        const QByteArray uuid = record.uuid();
        if (ModuleRecords::isEndMarker(uuid))
            return true;
        if (ModuleRecords::isInvalidUuid(uuid) || seen.contains(uuid)) {
            qWarning() << "invalid or duplicate UUID in MAC scan:" << uuid.toHex().toUpper();
            return false;
        }
        // Entered before the record is judged, so a repeated answer ends the scan even when it
        // describes no module.
        seen.insert(uuid);
        if (!record.describesModule())
            continue;
        Slave *s = findSlaveByUuid(uuid);
        if (s) {
            adoptModuleRecord(*s, record, m_alignment);
        } else {
            s = createSlaveFromScan(payload);
            m_listChanged = true;
            if (!s)
                continue;
        }
        s->setUuidKnown(true);
        s->setOnBus(true);
        if (observed)
            observed->insert(s);
    }
    qWarning() << "MAC scan ended without its end marker";
    return false;
}

// Sends nothing to the bus: it marks the configuration as local and reports an empty list as
// loaded.
void Adapter::onLoadingLocalInfo()
{
    setStatus([](AdapterStatus &s) { s.localConfig = 1; });
    emit sigSlaveLoadingFinished(MSG_SLAVE_LIST_LOADED, status(), QList<Slave *>(), 0);
}

// Makes a module from a record without a bus read. The record gives its type, sid its station, and
// the creation time in milliseconds, as decimal text, its UUID.
Slave *Adapter::createStaticSlave(int sid, const QByteArray &record)
{
    const VUDOREDO rec = VUDOREDO::fromPayload(record);
    Slave *s = SlaveFactory::createSlave(rec.moduleIdent(), quint8(sid));
    // Hand-made modules take no part in the adapter-wide reset.
    s->setParamBusyToken(m_paramBusyToken);
    connect(
        s, &Slave::sigUpdateStaticConfig, s,
        [this] { emit sigSlaveLoadingFinished(MSG_SLAVE_LIST_CHANGED, status(), slaveList(), 0); },
        Qt::DirectConnection);
    s->setIsLocal(true);
    s->setOnBus(false);
    {
        // The creation time names the module; two made in the same millisecond get the next free number.
        std::lock_guard<std::mutex> lock(m_listMutex);
        qint64 stamp = QDateTime::currentMSecsSinceEpoch();
        auto used = [&](const QByteArray &id) {
            for (Slave *other : qAsConst(m_slaves))
                if (other->uuid() == id)
                    return true;
            return false;
        };
        // If 1000 and 1001 are taken, a module made at 1000 gets 1002. Without this, lookups by
        // UUID would find the first of two modules only.
        while (used(QByteArray::number(stamp)))
            ++stamp;
        s->setUuid(QByteArray::number(stamp));
    }
    adoptModuleRecord(*s, rec, m_alignment);
    // Station 0 gives link state 1, offline, and status word 4 set to 1. Another station gives
    // link state 2, which counted() demands before the module's areas enter the occupancy maps.
    const bool stationed = s->stationNumber() != 0;
    s->setLinkState(stationed ? 2 : 1);
    s->setOnline(stationed);
    s->setStatusWord(4, stationed ? 0 : 1);
    appendSlave(s);
    return s;
}

// Does nothing when no module has this UUID. The signal is sent after the lock is released, since
// a receiver may read the list and m_listMutex is not recursive.
void Adapter::removeSlaveByUuid(const QByteArray &uuid)
{
    QList<Slave *> copy;
    {
        std::lock_guard<std::mutex> lock(m_listMutex);
        auto it = std::find_if(m_slaves.begin(), m_slaves.end(), [&](Slave *s) { return s->uuid() == uuid; });
        if (it == m_slaves.end())
            return;
        qDebug() << "--------------掉线删除" << (*it)->stationNumber();
        // Kept rather than deleted here, because list copies handed out earlier may still hold the
        // pointer.
        m_retired.append(*it);
        m_slaves.erase(it);
        copy = m_slaves;
    }
    emit sigSlaveLoadingFinished(MSG_SLAVE_LIST_CHANGED, status(), copy, 0);
}

// Occupancy and lookups.

namespace {
// Decides whether a module's areas occupy the map: it needs item groups, a station and link state
// 2. On a bus adapter status word 1 must also be 1; a manual adapter has no such condition.
bool counted(const Slave *s, bool staticAdapter)
{
    return s && s->itemGroups() && s->stationNumber() != 0 && s->linkState() == 2
           && (staticAdapter || s->statusWords().word(1) == 1);
}

// Raises the count of each position in the range, cut off at the 512 positions of one half. Start
// 510 with length 5 touches only 510 and 511, and a start of 512 or more touches nothing.
void addRange(QByteArray &map, int base, int start, int length)
{
    if (length == 0)
        return;
    const int first = std::min(start, 512);
    const int last = std::min(first + length, 512);
    // A count stops at 255; wrapping to 0 would make a crowded position look free.
    for (int i = first; i < last; ++i)
        if (quint8(map[base + i]) < 255)
            map[base + i] = char(quint8(map[base + i]) + 1);
}

// ioAreas() packs four 16-bit values, lowest first: input start, input length, output start,
// output length. Inputs fill map positions 0 to 511 and outputs 512 to 1023, so an output start of
// 16 with length 8 raises positions 528 to 535.
void addAreas(QByteArray &map, const Slave *s)
{
    const quint64 areas = s->ioAreas();
    addRange(map, 0, int(areas & 0xFFFF), int((areas >> 16) & 0xFFFF));
    addRange(map, 512, int((areas >> 32) & 0xFFFF), int((areas >> 48) & 0xFFFF));
}
} // namespace

// Each byte tells how many modules claim that position, so 2 or more is an overlap. An excludeSid
// of 0 leaves nothing out; another value leaves out each module at that station, also when several
// share it.
QByteArray Adapter::ioOccupancyMap(int excludeSid) const
{
    QByteArray map(1024, '\0');
    std::lock_guard<std::mutex> lock(m_listMutex);
    const bool manual = m_staticAdapter != 0;
    for (const Slave *s : m_slaves) {
        if (!counted(s, manual) || (excludeSid != 0 && s->stationNumber() == excludeSid))
            continue;
        addAreas(map, s);
    }
    return map;
}

QByteArray Adapter::ioOccupancyMapExcept(const Slave *exclude) const
{
    // By UUID too: a re-read may have put a new object of the same module in the list.
    const QByteArray uuid = exclude ? exclude->uuid() : QByteArray();
    QByteArray map(1024, '\0');
    std::lock_guard<std::mutex> lock(m_listMutex);
    const bool manual = m_staticAdapter != 0;
    for (const Slave *s : m_slaves) {
        // An empty UUID is not compared, or excluding one module without a UUID would drop all the
        // others without one.
        if (s == exclude || (!uuid.isEmpty() && s->uuid() == uuid) || !counted(s, manual))
            continue;
        addAreas(map, s);
    }
    return map;
}

// Inputs go in the high 16 bits and outputs in the low 16: 24 and 16 give 0x00180010. Modules
// count here even when offline or unassigned, unlike in the occupancy maps.
int Adapter::totalIoLengths() const
{
    quint32 input = 0, output = 0;
    std::lock_guard<std::mutex> lock(m_listMutex);
    for (const Slave *s : m_slaves) {
        if (!s->itemGroups())
            continue;
        const quint64 areas = s->ioAreas();
        input += (areas >> 16) & 0xFFFF;
        output += (areas >> 48) & 0xFFFF;
    }
    // An overfull image must still show as overfull: each sum stops at 0xFFFF instead of wrapping.
    return int((qMin<quint32>(input, 0xFFFF) << 16) | qMin<quint32>(output, 0xFFFF));
}

// Both pointers must be valid and hold starting amounts, as the modules' needs are added to what
// the caller passes in.
void Adapter::requiredIoCapacity(quint16 *input, quint16 *output) const
{
    // The sizes the assignment itself will give, so the totals confirmed are the bits it takes; each
    // total stops at 0xFFFF instead of wrapping, so an overfull image still shows as overfull.
    qint64 inputs = *input;
    qint64 outputs = *output;
    const int unit = m_alignment;
    std::lock_guard<std::mutex> lock(m_listMutex);
    const bool manual = m_staticAdapter != 0;
    for (Slave *s : m_slaves) {
        // Unlike counted(), this does not ask for link state 2, so modules still waiting for their
        // configuration are included in the need.
        if (!s || s->stationNumber() == 0 || !(manual || s->statusWords().word(1) == 1) || !s->itemGroups())
            continue;
        AreaAssignment::Sizes sizes;
        AreaAssignment::size(s, RIDURURA::fromBytes(s->configImage(false)), unit, sizes);
        // Limited after each module: 65530 plus 16 becomes 65535, and later additions keep it
        // there.
        inputs = std::min<qint64>(inputs + sizes.inputBits, 0xFFFF);
        outputs = std::min<qint64>(outputs + sizes.outputBits, 0xFFFF);
    }
    *input = quint16(inputs);
    *output = quint16(outputs);
}

// The new unit and the modules' own copies change under one lock, so requiredIoCapacity() cannot
// meet a half-changed list.
void Adapter::setByteAlignment(bool byteMode)
{
    std::lock_guard<std::mutex> lock(m_listMutex);
    m_alignment = byteMode ? 8 : 1;
    for (Slave *s : qAsConst(m_slaves))
        s->setAlignment(m_alignment);
}

Slave *Adapter::findSlaveByUuid(const QByteArray &uuid) const
{
    std::lock_guard<std::mutex> lock(m_listMutex);
    for (Slave *s : m_slaves)
        if (s->uuid() == uuid)
            return s;
    return nullptr;
}

// Compares the configured station, not stationNumber() as most of the lookups here do. sid is cut
// to 8 bits, so 257 would match station 1.
Slave *Adapter::findSlaveBySid(int sid) const
{
    std::lock_guard<std::mutex> lock(m_listMutex);
    for (Slave *s : m_slaves)
        if (s->configuredStation() == quint8(sid))
            return s;
    return nullptr;
}

// Counts first and marks second, so every holder of a shared station is marked, not just the later
// ones: online stations 1, 3, 3 mark both modules at 3. Offline modules and those at station 0
// have their mark cleared.
void Adapter::markDuplicateStations()
{
    std::lock_guard<std::mutex> lock(m_listMutex);
    QHash<int, int> perStation;
    auto online = [](const Slave *s) { return s->statusWords().word(1) != 0 && s->stationNumber() != 0; };
    for (const Slave *s : qAsConst(m_slaves))
        if (online(s))
            ++perStation[s->stationNumber()];
    for (Slave *s : qAsConst(m_slaves))
        s->setDuplicateStation(online(s) && perStation.value(s->stationNumber()) > 1);
    // Stable, so modules of equal station keep their places from one refresh to the next.
    std::stable_sort(m_slaves.begin(), m_slaves.end(),
                     [](const Slave *a, const Slave *b) { return a->stationNumber() < b->stationNumber(); });
}
