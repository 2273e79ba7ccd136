// Keeping the module list in step with the bus: the periodic refresh and the full re-read.
#include "adapter/Adapter.h"
#include "adapter/BusRecords.h"

#include "comm/UsbDevice.h"
#include "comm/ZBProtocol.h"
#include "model/ModuleRecords.h"
#include "model/Slave.h"
#include "model/SlaveRecordAdopt.h"

#include <QDebug>
#include <QTimer>

// Reads the modules on the bus into the list in two ways. The periodic path goes through
// refreshSlaveList: openRefreshRound takes the station list and total, then continueRefreshRound
// reads the stations, scans the uuids and commits only if the counts agree. A round can give way
// to waiting work; its progress stays in m_round and a later polling task goes on from there. The
// user's path, onUpdateSlave, runs reloadSlaveList as a command, which clears the list and builds
// it anew.
void Adapter::onUpdateSlaveList()
{
    if (canPoll(0) && m_saveState == 0)
        refreshSlaveList();
}

void Adapter::rearmAfterRefresh()
{
    // linkLostDuringRefresh clears m_online on a disconnection, so a lost link leaves the timer
    // stopped.
    if (m_pollTimer && m_online && !isBusTaken() && m_saveState != 2)
        startPollTimer(m_timings.pollPeriodMs);
}

void Adapter::linkLostDuringRefresh(COMM_STATUS_TYPE st)
{
    // Other errors may concern a single exchange and leave the modules' state alone.
    if (st == USB_DisConnection) {
        m_online = 0;
        markAllSlavesOffline();
    }
}

bool Adapter::userWorkWaiting() const
{
    // The lamp counts from the moment it is on its way, before its uuid is stored, so a round
    // makes room for it early.
    return m_pendingCommands != 0 || m_requestsWaiting != 0 || m_lampOnItsWay || m_lightingPending;
}

void Adapter::noteRequestWaiting()
{
    ++m_requestsWaiting;
}

void Adapter::noteRequestTaken()
{
    --m_requestsWaiting;
}

void Adapter::scheduleRoundResume()
{
    // Checked again when it runs: a round that another resumption finished meanwhile is not
    // followed at once by a new one; the next starts on the poll timer.
    auto resume = [this] {
        if (m_round.active)
            onUpdateSlaveList();
    };
    // If schedulePolling refuses, the round stays active and goes on at the next poll or after the
    // running command.
    if (m_round.active)
        schedulePolling(0, resume);
}

bool Adapter::refreshSlaveList()
{
    if (!canReadSlaveList() || usbStatusCheck() == 0)
        return false;
    stopPollTimer();
    // Its destructor rearms the timer on every return below, whichever step ends the refresh.
    struct Rearm
    {
        Adapter *a;
        ~Rearm() { a->rearmAfterRefresh(); }
    } rearm{this};
    // Remembered before the flag is cleared: a resumed round keeps its stations and total and
    // skips openRefreshRound.
    const bool resumed = m_round.active;
    // Set again only by a round that stops to give way.
    m_round.active = false;
    bool ended = false;
    // An accepted empty bus opens no round but counts as a finished refresh, so true is returned
    // for it.
    if (!resumed && !openRefreshRound(&ended))
        return ended;
    return continueRefreshRound(resumed);
}

bool Adapter::openRefreshRound(bool *emptyBus)
{
    QByteArray response;
    // Starts as an error, so a status that is not filled in doesn't pass for success.
    int busyStatus = USB_CrcError;
    const bool idle = waitBusIdle(response, busyStatus);
    const COMM_STATUS_TYPE st = COMM_STATUS_TYPE(busyStatus);

    if (isBusTaken())
        return false;
    if (response.isEmpty()) {
        m_zeroCountDeferrals = 0;
        linkLostDuringRefresh(st);
        emit sigErrMessage(MSG_DATA_LOST, char(st), 0, USB_Success);
        return false;
    }
    qDebug() << response.toHex(' ');
    if (st != USB_Success) {
        m_zeroCountDeferrals = 0;
        emit sigErrMessage(MSG_COMM_FAULT, 0, 0, st);
        linkLostDuringRefresh(st);
        return false;
    }
    if (!idle) {
        m_zeroCountDeferrals = 0;
        if (response.size() >= 6)
            emit sigSlaveLoadingFinished(MSG_READ_TIMEOUT, status(), slaveList(), 0);
        else
            emit sigErrMessage(MSG_DATA_LOST, char(USB_Success), 0, USB_Success);
        return false;
    }
    if (response.size() < 64) {
        m_zeroCountDeferrals = 0;
        emit sigErrMessage(MSG_DATA_LOST, char(USB_Success), 0, USB_Success);
        return false;
    }
    const int total = BusRecords::moduleTotal(response);
    const QList<Slave *> listed = slaveList();
    // Only growth is noted here, say 5 reported against 4 listed. The flag outlives a failed round
    // and is cleared when a later one commits.
    if (total > listed.size())
        m_listChanged = true;

    if (total == 0) {
        if (!listed.isEmpty()) {
            // One zero count is not believed while modules are listed. The first raises the
            // counter to 1 and changes no module; a second makes it 2 and marks them offline. A
            // bad reply or a nonzero total in between starts the count again.
            ++m_zeroCountDeferrals;
            qWarning() << "zero-slave snapshot deferred" << m_zeroCountDeferrals.load() << "of" << 2;
        }
        decodeAdapterStatus(quint8(response[1]));
        if (listed.isEmpty() || m_zeroCountDeferrals >= 2) {
            markAllSlavesOffline();
            emit sigSlaveLoadingFinished(MSG_STATUS_UPDATE, status(), QList<Slave *>(), 0);
            *emptyBus = true;
        }
        return false;
    }
    m_zeroCountDeferrals = 0;
    decodeAdapterStatus(quint8(response[1]));
    if (m_synchronousIo)
        return false;
    m_round = RefreshRound();
    m_round.stations = BusRecords::stationList(response);
    m_round.total = total;
    return true;
}

bool Adapter::continueRefreshRound(bool resumed)
{
    RefreshRound &round = m_round;
    // A round that gave way reads at least one station before it gives way again, so a steady
    // stream of commands slows polling down but never stops it.
    bool progressed = !resumed;
    while (round.next < round.stations.size()) {
        // Interrupted this way the round is given up, not paused: active stays false and the next
        // poll opens a new one.
        if (listReadInterrupted() || !m_usbDevice)
            return false;
        // Example: a round that paused with next at 3 reads that station even if a command waits,
        // and may pause again with next at 4.
        if (progressed && userWorkWaiting()) {
            round.active = true;
            return false;
        }
        // Advanced before the read, so a station that fails is not tried again in this round.
        const int station = round.stations[round.next++];
        progressed = true;
        QByteArray info;
        const COMM_STATUS_TYPE infoStatus =
            exchange(ZBProtocol::buildReadSlaveInfo(station), info, m_timings.requestTimeoutMs);
        qDebug() << "cmdGetSlaveInfo：" << info.toHex();
        if (infoStatus != USB_Success) {
            emit sigErrMessage(MSG_COMM_FAULT, 0, 0, infoStatus);
            linkLostDuringRefresh(infoStatus);
            // The remaining stations are still read, but the round then ends without scan or
            // commit.
            round.cycleOk = false;
            continue;
        }
        if (info.size() < 72) {
            emit sigErrMessage(MSG_DATA_LOST, char(USB_Success), 0, USB_Success);
            round.cycleOk = false;
            continue;
        }
        // A plan or reset that began during the exchange makes this reply outdated, so it is not
        // applied.
        if (m_csvPlanPresent || isResetRunning())
            return false;
        if (m_synchronousIo)
            continue;
        VUDOREDO record = VUDOREDO::fromPayload(info.mid(ZBFrame::Payload, VUDOREDO::PayloadSize));
        record.setStation(quint8(station));
        if (record.statusByte1() == 0)
            continue;
        const QByteArray uuid = record.uuid();
        if (ModuleRecords::isInvalidUuid(uuid)) {
            // At station 0 an invalid uuid is a placeholder and doesn't spoil the round; at other
            // stations it does.
            if (station == 0) {
                qDebug() << "station-zero placeholder skipped; continue UUID scan";
            } else {
                qWarning() << "invalid or duplicate slave UUID in scan:" << uuid.toHex().toUpper();
                round.cycleOk = false;
            }
            continue;
        }
        // Two stations answering with one uuid make the snapshot ambiguous, so nothing is
        // committed from it.
        if (round.seen.contains(uuid)) {
            qWarning() << "invalid or duplicate slave UUID in scan:" << uuid.toHex().toUpper();
            round.cycleOk = false;
            continue;
        }
        round.seen.insert(uuid);
        Slave *s = findSlaveByUuid(uuid);
        // A known module is updated in place, so its Slave object, and whatever points to it,
        // stays the same.
        if (s) {
            adoptModuleRecord(*s, record, m_alignment);
        } else {
            s = makeBusSlave(record);
            if (!s)
                continue;
            appendSlave(s);
            m_listChanged = true;
        }
        s->setUuidKnown(true);
        round.observed.insert(uuid);
    }
    if (!round.cycleOk)
        return false;

    // From here to the commit no other frame comes between: the UUID scan runs in configuration
    // mode. Work that waits ends the scan at its next read instead, within the round's budget.
    QSet<Slave *> observed;
    // The round keeps uuids, not pointers, because a command run during a pause may have rebuilt
    // the list. Pointers are looked up only now.
    for (const QByteArray &uuid : qAsConst(round.observed))
        if (Slave *s = findSlaveByUuid(uuid))
            observed.insert(s);
    const int total = round.total;
    QByteArray exitResponse;
    ScanYield yield;
    yield.wholeScan = total + 1;
    // With a total of 5 a whole scan counts 6; if earlier attempts lost 2 exchanges by giving way,
    // the budget is 4. It shrinks with each loss, so the scan can't be put off without end.
    yield.budget = yield.wholeScan - round.scanExchangesLost;
    if (!rescanSlaveUuids(&observed, &yield)) {
        // The scan leaves the bus in configuration mode, so the failing paths must send the exit
        // frame too.
        exchange(ZBProtocol::buildExitConfigMode(), exitResponse, m_timings.powerReadTimeoutMs);
        if (yield.gaveWay) {
            // The stations read stay read: what is left of the round is the scan, from its start.
            round.scanExchangesLost += yield.lost;
            round.active = true;
        }
        return false;
    }
    // An incomplete view must not mark modules as gone, so a differing count ends the round before
    // the commit.
    if (total != observed.size()) {
        qWarning() << "slave snapshot count mismatch, reported:" << total << "observed:" << observed.size();
        exchange(ZBProtocol::buildExitConfigMode(), exitResponse, m_timings.powerReadTimeoutMs);
        return false;
    }
    const COMM_STATUS_TYPE exitStatus =
        exchange(ZBProtocol::buildExitConfigMode(), exitResponse, m_timings.powerReadTimeoutMs);
    if (exitStatus != USB_Success) {
        emit sigErrMessage(MSG_COMM_FAULT, 0, 0, exitStatus);
        linkLostDuringRefresh(exitStatus);
        return false;
    }

    for (Slave *s : slaveList()) {
        // Only a complete round gets here, so absence now means something: the module stays in the
        // list but loses its status and its known uuid.
        if (!observed.contains(s)) {
            s->setUuidKnown(false);
            s->updateStatus(0);
        }
    }
    markDuplicateStations();
    for (Slave *s : slaveList())
        emit sigUpdateSlaveItem(s);
    if (m_synchronousIo)
        return false;
    m_reportedSlaveCount = total;
    setStatus([total](AdapterStatus &s) { s.slaveCount = total; });
    // The regular update carries an empty list; the full list goes out only when modules were
    // added or the total grew.
    emit sigSlaveLoadingFinished(MSG_STATUS_UPDATE, status(), QList<Slave *>(), 0);
    if (m_listChanged) {
        m_listChanged = false;
        emit sigSlaveLoadingFinished(MSG_SLAVE_LIST_CHANGED, status(), slaveList(), 0);
    }
    return true;
}

void Adapter::onUpdateSlave(int i)
{
    if (runAsUserCommand([this, i] { onUpdateSlave(i); }))
        return;
    reloadSlaveList(i);
}

// The old list stays untouched until the new station list has been read, so a failure before
// clearSlave loses nothing.
void Adapter::reloadSlaveList(int)
{
    if (!canReadSlaveList()) {
        emit sigSlaveLoadingFinished(MSG_REQUEST_REFUSED, status(), slaveList(), 0);
        return;
    }
    m_synchronousIo = 1;
    stopPollTimer();
    bool rearm = true;
    bool cleared = false;
    // Each return below must go through this: it frees the bus before asking for the timer, since
    // startPollTimer refuses while m_synchronousIo is set.
    auto done = [&] {
        m_synchronousIo = 0;
        // The views hold the modules of the last list: after a clear they must hear of the new one.
        if (cleared)
            emit sigSlaveLoadingFinished(MSG_SLAVE_LIST_RELOADED, status(), slaveList(), 0);
        if (rearm && m_pollTimer)
            startPollTimer(m_timings.pollPeriodMs);
    };

    QByteArray response;
    COMM_STATUS_TYPE st = exchange(ZBProtocol::buildExitConfigMode(), response, m_timings.powerReadTimeoutMs);
    if (response.size() < 4) {
        emit sigErrMessage(MSG_DATA_LOST, char(st), 0, USB_Success);
        done();
        return;
    }
    if (st != USB_Success) {
        emit sigErrMessage(MSG_COMM_FAULT, 0, 0, st);
        rearm = st != USB_DisConnection;
        done();
        return;
    }
    if (quint8(response[ZBFrame::Command]) == CmdMode)
        m_online = 1;

    int busyStatus = USB_CrcError;
    const bool idle = waitBusIdle(response, busyStatus);
    st = COMM_STATUS_TYPE(busyStatus);
    if (st != USB_Success) {
        emit sigErrMessage(MSG_COMM_FAULT, char(st), 0, USB_Success);
        if (st == USB_DisConnection) {
            m_online = 0;
            rearm = false;
        }
        done();
        return;
    }
    if (response.size() < 25) {
        emit sigErrMessage(MSG_DATA_LOST, char(USB_Success), 0, USB_Success);
        done();
        return;
    }
    if (!idle) {
        emit sigSlaveLoadingFinished(MSG_READ_TIMEOUT, status(), slaveList(), 0);
        done();
        return;
    }
    const QList<int> stations = BusRecords::stationList(response);
    clearSlave();
    // From here an early return must still announce the list; it is reset below once the normal
    // signal has gone out, so the views don't hear it twice.
    cleared = true;
    for (int station : stations) {
        if (m_closing)
            break;
        QByteArray info;
        st = exchange(ZBProtocol::buildReadSlaveInfo(station), info, m_timings.requestTimeoutMs);
        qDebug() << "cmdGetSlaveInfo：" << info.toHex();
        if (st != USB_Success) {
            emit sigErrMessage(MSG_COMM_FAULT, char(st), 0, USB_Success);
            if (st == USB_DisConnection) {
                rearm = false;
                done();
                return;
            }
            // A station that fails is left out of the new list, and the others are still read.
            continue;
        }
        if (info.isEmpty()) {
            emit sigErrMessage(MSG_DATA_LOST, char(USB_Success), 0, USB_Success);
            done();
            return;
        }
        // The reply must echo the station asked for in byte 4, or it is dropped. A reply of four
        // bytes or fewer counts as station 0.
        const int echoed = info.size() > 4 ? quint8(info[4]) : 0;
        if (echoed == station)
            createSlaveFromInfo(echoed, info.mid(6, 64));
    }
    scanSlaveUuids();
    const int size = slaveList().size();
    setStatus([size](AdapterStatus &s) { s.slaveCount = size; });
    emit sigSlaveLoadingFinished(MSG_SLAVE_LIST_RELOADED, status(), slaveList(), 0);
    cleared = false;
    st = exchange(ZBProtocol::buildExitConfigMode(), response, m_timings.requestTimeoutMs);
    if (st != USB_Success) {
        emit sigErrMessage(MSG_COMM_FAULT, char(st), 0, USB_Success);
        // Only a disconnection keeps the timer from being asked for again; other exit errors are
        // just reported.
        rearm = st != USB_DisConnection;
    }
    // A successful re-read brings polling back even when it had stopped.
    if (st == USB_Success)
        m_restartMode = 0;
    done();
}
