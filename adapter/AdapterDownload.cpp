// Configuration download: the project configuration of every module, or a confirmed CSV plan,
// written to the devices by UUID in one run.
#include "adapter/Adapter.h"

#include "comm/UsbDevice.h"
#include "comm/ZBProtocol.h"
#include "model/ModuleRecords.h"
#include "model/Slave.h"

#include <QDebug>
#include <QTimer>

#include <algorithm>

// Returns 0 when a run is admitted. Otherwise the number names the refusal: 5 forced, 1 plan not
// confirmed, 2 run already going, 3 USB check failed, 4 occupancy conflict. A present CSV plan
// takes precedence and skips the USB and occupancy checks here; runCsvDownload() makes the USB
// check itself.
int Adapter::startDownloadConfig()
{
    // Writing the configuration while outputs are forced would reconfigure modules under test.
    if (isForced())
        return 5;
    // Flag and source are set before the signal goes out, because onAutoSetSlaveConfig() refuses
    // to work without the flag and picks the kind of run from the source.
    auto admit = [this](int source) {
        m_downloadRunning = true;
        m_downloadSource = source;
        // Counts the admission itself; sendConfigFrame() adds one more for each record frame. A
        // run that writes three modules therefore raises the counter by four, as the closing exit
        // frame goes through exchange() uncounted.
        m_configWriteCounter.fetch_add(1);
        emit sigAutoSetSlaveConfig();
        return 0;
    };
    if (m_csvPlanPresent) {
        if (!m_csvPlanConfirmed)
            return 1;
        // A plan run counts as running from here, so that a second start cannot queue another
        // run behind it.
        return m_downloadRunning ? 2 : admit(CsvDownload);
    }
    if (m_downloadRunning)
        return 2;
    if (!usbStatusCheck())
        return 3;
    const QByteArray map = ioOccupancyMap();
    // A byte of 2 or more in the map refuses the download. The cast matters where char is signed:
    // a byte of 200 would otherwise compare as -56 and pass.
    if (std::any_of(map.cbegin(), map.cend(), [](char c) { return quint8(c) > 1; })) {
        if (m_pollTimer)
            startPollTimer(m_timings.pollPeriodMs);
        return 4;
    }
    return admit(ProjectDownload);
}

void Adapter::onAutoSetSlaveConfig()
{
    if (runAsUserCommand([this] { onAutoSetSlaveConfig(); }))
        return;
    // Only a run admitted by the start goes ahead, and only for what it was admitted for: a plan
    // cancelled meanwhile must not turn it into a project download that skipped the start's checks.
    if (!m_downloadRunning) {
        qWarning() << "configuration download without a start, ignored";
        return;
    }
    if (m_downloadSource == CsvDownload)
        runCsvDownload();
    else
        runProjectDownload();
}

// Sends the first 12 bytes of the UUID followed by one record cut to RIDURURA::Size, so a longer
// record is accepted. USB success alone is not enough: the reply must also repeat the command byte
// of the frame, or the result becomes USB_CmdMismatch.
COMM_STATUS_TYPE Adapter::writeUuidRecord(const QByteArray &uuid, const QByteArray &record22)
{
    const QByteArray frame = ZBProtocol::buildWriteUuidConfig(uuid.left(12) + record22.left(RIDURURA::Size));
    QByteArray response;
    const COMM_STATUS_TYPE st = sendConfigFrame(frame, response);
    // The size test comes first because the right-hand side indexes the reply; a reply too short
    // to hold a command byte counts as a mismatch.
    if (st == USB_Success
        && (response.size() <= ZBFrame::Command || response[ZBFrame::Command] != frame[ZBFrame::Command]))
        return USB_CmdMismatch;
    return st;
}

// One step of progress, not a list update: status and list are left empty on purpose and must not
// be taken as the current state.
void Adapter::emitConfigProgress()
{
    emit sigSlaveLoadingFinished(MSG_CONFIG_PROGRESS, AdapterStatus(), QList<Slave *>(), 0);
}

// Reads the station number from the module, so callers must have set it first. Station 0 gives
// link state 1 and offline; any other number gives link state 2 and online.
void Adapter::showWrittenState(Slave *s)
{
    const bool stationed = s->stationNumber() != 0;
    s->setLinkState(stationed ? 2 : 1);
    s->setOnline(stationed);
    s->setStatusWord(4, stationed ? 0 : 1);
}

void Adapter::showUnlinked(Slave *s)
{
    s->setLinkState(0);
    s->setOnline(false);
    s->setStatusWord(4, 1);
}

// Writes the modules one by one and carries on past a module that fails; only a lost link ends the
// loop early. Each failure adds a text, and a single one is enough to make the whole run
// unsuccessful.
void Adapter::runProjectDownload()
{
    QList<QByteArray> uuids;
    {
        // The lock covers just the copying of UUIDs, not the slow USB traffic. The loop looks
        // every module up again by UUID, since a pointer kept from here could be stale by then.
        std::lock_guard<std::mutex> lock(m_listMutex);
        for (const Slave *s : qAsConst(m_slaves))
            if (!s->uuid().isEmpty())
                uuids.append(s->uuid());
    }
    const int total = uuids.size();
    auto refuse = [&](const QString &text) {
        m_downloadRunning = false;
        m_downloadSource = NoDownload;
        emit sigDownloadConfigFinished(false, 0, total, {text});
    };
    if (!usbStatusCheck()) {
        refuse(tr("适配器已离线，组态配置未下载。"));
        return;
    }
    if (uuids.isEmpty()) {
        refuse(tr("设备列表为空，组态配置未下载。"));
        return;
    }
    // Set after the last refuse() exit, so those early returns have nothing to undo; it is cleared
    // again once the list has been published.
    m_synchronousIo = 1;
    stopPollTimer();

    QStringList failures;
    QList<QByteArray> written;
    int successCount = 0;
    bool attempted = false;
    bool offline = false;
    for (const QByteArray &uuid : qAsConst(uuids)) {
        Slave *s = findSlaveByUuid(uuid);
        if (!s) {
            failures << tr("UUID %1：设备对象已失效。").arg(uuidText(uuid));
            emitConfigProgress();
            continue;
        }
        if (s->statusWord(1) == 0 || s->resetState() == 1) {
            failures << tr("UUID %1：设备不在线或正在复位。").arg(uuidText(uuid));
            emitConfigProgress();
            continue;
        }
        QByteArray image = s->configImage(false);
        if (image.size() < RIDURURA::Size) {
            failures << tr("UUID %1：当前组态数据无效。").arg(uuidText(uuid));
            emitConfigProgress();
            continue;
        }
        // The first two bytes of the image are replaced by the module's current station and
        // configured station, each reduced to one byte, before the image is sent and applied to
        // the model.
        image[0] = char(s->stationNumber());
        image[1] = char(s->configuredStation());
        const COMM_STATUS_TYPE st = writeUuidRecord(uuid, image);
        emitConfigProgress();
        // Set even when the write failed: a frame has gone out, so the exit from configuration
        // mode below is still due.
        attempted = true;
        if (st != USB_Success) {
            failures << tr("UUID %1：组态下发失败，错误码%2。").arg(uuidText(uuid)).arg(int(st));
            if (st == USB_DisConnection) {
                offline = true;
                break;
            }
            continue;
        }
        s->applyWriteRecord(RIDURURA::fromBytes(image));
        showWrittenState(s);
        written.append(uuid);
        ++successCount;
    }

    bool exitFailed = false;
    if (!offline && !attempted && failures.isEmpty()) {
        failures << tr("没有可下发的有效从站组态。");
    } else if (!offline && attempted) {
        QByteArray response;
        const COMM_STATUS_TYPE st = exchange(ZBProtocol::buildExitConfigMode(), response, m_timings.requestTimeoutMs);
        if (st != USB_Success) {
            failures << tr("退出配置模式失败，错误码%1。").arg(int(st));
            exitFailed = true;
            offline = st == USB_DisConnection;
        }
    }
    // Without a confirmed exit the devices may not hold what they were sent.
    if (offline || exitFailed) {
        // The modules were shown as written inside the loop, before the exit was known to succeed;
        // this takes that display back for exactly those modules.
        for (const QByteArray &uuid : qAsConst(written))
            if (Slave *s = findSlaveByUuid(uuid))
                showUnlinked(s);
    }
    markDuplicateStations();
    emit sigSlaveLoadingFinished(MSG_SLAVE_LIST_CHANGED, status(), slaveList(), 0);

    // Cleared before the finished signal, so a slot running directly on it can start another
    // download without being answered 2.
    m_downloadRunning = false;
    m_downloadSource = NoDownload;
    m_synchronousIo = 0;
    // With four modules of which one is offline, successCount is 3 against a total of 4 and one
    // failure text exists, so the run reports false.
    const bool success = total > 0 && !offline && attempted && failures.isEmpty() && successCount == total;
    if (!offline)
        startPollTimer(m_timings.pollPeriodMs);
    emit sigDownloadConfigFinished(success, successCount, total, failures);
}

// Works through the plan in order and stops at the first entry that fails, unlike the project
// download. The model is left alone while frames go out; it takes over the plan's values after the
// exit from configuration mode is confirmed.
void Adapter::runCsvDownload()
{
    const QList<QByteArray> uuids = m_csvPlanUuids;
    QStringList failures;
    // Captures the failure list by reference, so texts added later still reach finishCsvPlan().
    auto finish = [&](int successCount, bool offline) {
        m_downloadRunning = false;
        m_downloadSource = NoDownload;
        finishCsvPlan(successCount, failures, offline);
    };
    if (!m_csvPlanPresent || !m_csvPlanConfirmed) {
        failures << tr("CSV批量配置尚未确认。");
        finish(0, false);
        return;
    }
    if (!usbStatusCheck()) {
        failures << tr("适配器离线，CSV配置未下发。");
        finish(0, true);
        return;
    }
    if (uuids.isEmpty()) {
        failures << tr("CSV中没有成功匹配的在线设备。");
        finish(0, false);
        return;
    }
    emit sigRepeatSidConfigStarted(m_csvPlanEntries.size());

    QList<QByteArray> written;
    bool sent = false;
    bool offline = false;
    // A run that stops reports every entry it did not reach as handled.
    auto stopAt = [&](int first) {
        // Keeps the number of progress signals equal to the number of UUIDs. With five entries and
        // a failed write at index 2, three signals have been sent and this adds the two for
        // indexes 3 and 4.
        for (int j = first; j < uuids.size(); ++j)
            emitConfigProgress();
    };
    for (int i = 0; i < uuids.size(); ++i) {
        const QByteArray &uuid = uuids[i];
        Slave *s = findSlaveByUuid(uuid);
        const auto entry = m_csvPlanEntries.constFind(uuid);
        if (!s || entry == m_csvPlanEntries.constEnd() || entry->record.size() != RIDURURA::Size) {
            failures << tr("UUID %1：设备或配置计划已失效。").arg(uuidText(uuid));
            stopAt(i);
            break;
        }
        if (s->statusWord(1) == 0 || s->resetState() == 1) {
            failures << tr("UUID %1：设备不在线或正在复位。").arg(uuidText(uuid));
            stopAt(i);
            break;
        }
        // The frame carries the station the module has now, while the planned one stays in
        // stationToSet(). A module at station 3 planned for 7 is sent with station 3 and shows 7
        // after the confirmed exit.
        RIDURURA record = RIDURURA::fromBytes(entry->record);
        record.setStation(quint8(s->stationNumber()));
        const COMM_STATUS_TYPE st = writeUuidRecord(uuid, record.toByteArray());
        sent = true;
        emitConfigProgress();
        if (st != USB_Success) {
            failures << tr("UUID %1：配置下发失败，错误码%2。").arg(uuidText(uuid)).arg(int(st));
            offline = st == USB_DisConnection;
            stopAt(i + 1);
            break;
        }
        written.append(uuid);
    }

    int successCount = 0;
    bool applied = false;
    // A write refused in mid-run still leads here, because the entries written before it need the
    // exit; without a link there is nobody to send it to.
    if (sent && !offline) {
        QByteArray response;
        const COMM_STATUS_TYPE st = exchange(ZBProtocol::buildExitConfigMode(), response, m_timings.requestTimeoutMs);
        if (st == USB_Success) {
            applied = true;
            for (const QByteArray &uuid : qAsConst(written)) {
                Slave *s = findSlaveByUuid(uuid);
                const auto entry = m_csvPlanEntries.constFind(uuid);
                if (!s || entry == m_csvPlanEntries.constEnd())
                    continue;
                const RIDURURA record = RIDURURA::fromBytes(entry->record);
                s->setModelName(entry->typeText);
                s->applyWriteRecord(record);
                // Both station values must be in place before showWrittenState(), which derives
                // the link state from the station number.
                s->setStationNumber(record.stationToSet());
                s->setConfiguredStation(record.stationToSet());
                showWrittenState(s);
                s->resetCleanState();
            }
            successCount = written.size();
        } else {
            failures << tr("退出配置模式失败，错误码%1。").arg(int(st));
            offline = st == USB_DisConnection;
        }
    }
    // Covers a failed exit and a link lost during the writes alike: what was sent is unconfirmed,
    // so the modules written so far are shown as unlinked.
    if (!applied) {
        for (const QByteArray &uuid : qAsConst(written))
            if (Slave *s = findSlaveByUuid(uuid))
                showUnlinked(s);
    }
    if (!written.isEmpty()) {
        markDuplicateStations();
        emit sigSlaveLoadingFinished(MSG_SLAVE_LIST_CHANGED, status(), slaveList(), 0);
    }
    finish(successCount, offline);
}
