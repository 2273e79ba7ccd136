// Station-number repair: new station numbers for modules without one, with one above 128 or with
// one they share, written by UUID from a checked task list, then the bus is read again.
#include "adapter/Adapter.h"

#include "comm/UsbDevice.h"
#include "model/ModuleRecords.h"
#include "model/Slave.h"

#include <QHash>
#include <QPointer>
#include <QTimer>

// Copies plain values under the lock, so callers can work on the result without holding it. The
// target station starts at 0, which onSetRepeatSid() refuses until a number from 1 to 128 is
// filled in.
RepeatSidTaskList Adapter::repeatSidSnapshot() const
{
    RepeatSidTaskList tasks;
    std::lock_guard<std::mutex> lock(m_listMutex);
    for (const Slave *s : m_slaves)
        tasks.append({s->modelName(), s->uuid(), s->stationNumber(), 0});
    return tasks;
}

// Counts modules, not stations, and each one once: stations 0, 5, 5, 7 and 130 give 4 issues. It
// takes the list lock through the snapshot, so it must not be called with m_listMutex held.
int Adapter::countStationIssues() const
{
    const RepeatSidTaskList snapshot = repeatSidSnapshot();
    QHash<int, int> perStation;
    for (const RepeatSidTask &t : snapshot)
        if (t.sid >= 1 && t.sid <= 128)
            ++perStation[t.sid];
    int issues = 0;
    for (const RepeatSidTask &t : snapshot)
        if (t.sid == 0 || t.sid > 128 || perStation.value(t.sid) >= 2)
            ++issues;
    return issues;
}

QString Adapter::repeatSidTaskText(const RepeatSidTask &task)
{
    return tr("UUID %1 -> 站号 %2")
        .arg(task.uuid.isEmpty() ? tr("空UUID") : uuidText(task.uuid))
        .arg(task.targetSid);
}

// Checks the whole task list before the first write, so one bad task leaves every module
// untouched. Once writing has begun, a failed task no longer stops the others unless the USB link
// is lost.
void Adapter::onSetRepeatSid(RepeatSidTaskList tasks)
{
    if (runAsUserCommand([this, tasks] { onSetRepeatSid(tasks); }))
        return;
    const int total = tasks.size();
    auto refuse = [&](const QString &text, int failed) {
        emit sigRepeatSidFinished(0, failed, countStationIssues(), {text});
    };
    if (tasks.isEmpty())
        return refuse(tr("没有可执行的站号配置任务。"), 0);
    if (isConfigurationBusy())
        return refuse(tr("当前有其它任务正在执行，暂不能配置站号。"), total);
    if (!m_online || !m_usbDevice)
        return refuse(tr("适配器离线，未下发任何配置。"), total);
    if (isForced())
        return refuse(tr("强制模式下不可配置站号。"), total);
    if (m_upgrading)
        return refuse(tr("升级过程中不可配置站号。"), total);

    QStringList failures;
    auto fail = [&](const RepeatSidTask &task, const QString &suffix) {
        failures << repeatSidTaskText(task) + suffix;
    };
    QSet<QByteArray> taskUuids;
    QSet<int> targets;
    for (const RepeatSidTask &task : qAsConst(tasks)) {
        if (task.uuid.size() != 12)
            fail(task, tr("：UUID长度无效。"));
        else if (task.targetSid < 1 || task.targetSid > 128)
            fail(task, tr("：目标站号超出1～128。"));
        else if (taskUuids.contains(task.uuid))
            fail(task, tr("：UUID重复。"));
        else if (targets.contains(task.targetSid))
            fail(task, tr("：目标站号重复。"));
        // Entered even for a refused task, so a later one with the same UUID or target is still
        // compared against it.
        taskUuids.insert(task.uuid);
        targets.insert(task.targetSid);
    }

    // Weak pointers, because a module may be deleted between this check and its turn to be
    // written.
    QHash<QByteArray, QPointer<Slave>> byUuid;
    QSet<QByteArray> notUnique;
    QSet<int> occupied;
    {
        std::lock_guard<std::mutex> lock(m_listMutex);
        for (Slave *s : qAsConst(m_slaves)) {
            const QByteArray uuid = s->uuid();
            if (byUuid.contains(uuid))
                notUnique.insert(uuid);
            else
                byUuid.insert(uuid, s);
            // Only stations of modules outside the task list block a target. Two listed modules
            // may therefore trade places, one going from 5 to 6 and the other from 6 to 5.
            if (!taskUuids.contains(uuid) && s->stationNumber() >= 1 && s->stationNumber() <= 128)
                occupied.insert(s->stationNumber());
        }
    }
    // Compares the tasks with the list as it is now; task.sid is the station known when the task
    // was made, so a difference means the plan is stale.
    for (const RepeatSidTask &task : qAsConst(tasks)) {
        const Slave *s = byUuid.value(task.uuid);
        if (notUnique.contains(task.uuid))
            fail(task, tr("：当前设备列表中UUID不唯一。"));
        else if (!s)
            fail(task, tr("：设备已不在当前列表中。"));
        else if (s->stationNumber() != task.sid)
            fail(task, tr("：设备站号已变化，请重新打开配置窗口。"));
        else if (occupied.contains(task.targetSid))
            fail(task, tr("：目标站号已被正常设备占用。"));
    }
    if (!failures.isEmpty()) {
        // Nothing was written, so all tasks count as failed. The texts cannot serve as the count,
        // because one task may have failed in both rounds of checks.
        emit sigRepeatSidFinished(0, total, countStationIssues(), failures);
        return;
    }

    m_synchronousIo = 1;
    stopPollTimer();
    emit sigRepeatSidConfigStarted(total);
    // Written, the module waits for its configuration at the new station.
    auto showNotConfigured = [](Slave *s) {
        s->setLinkState(1);
        s->setOnline(false);
        s->setStatusWord(4, 1);
    };
    int successCount = 0;
    bool disconnected = false;
    QList<QPointer<Slave>> written;
    for (const RepeatSidTask &task : qAsConst(tasks)) {
        // The loop runs on after a disconnection so that each remaining task gets its own failure
        // text.
        if (disconnected) {
            fail(task, tr("：USB已断开，任务未执行。"));
            continue;
        }
        Slave *s = byUuid.value(task.uuid);
        if (!s) {
            fail(task, tr("：下发前设备已移除。"));
            emitConfigProgress();
            continue;
        }
        const QByteArray image = s->configImage(true);
        if (image.size() < RIDURURA::Size) {
            fail(task, tr("：无法读取完整的默认配置。"));
            emitConfigProgress();
            continue;
        }
        // The addresses are cleared with the station: a module with a new number is assigned again.
        RIDURURA record = RIDURURA::fromBytes(image);
        // The record carries the present station and the wanted one in separate fields. The write
        // is addressed by UUID, which tells modules apart even while they share a station.
        record.setStation(s->stationNumber());
        record.setStationToSet(quint8(task.targetSid));
        record.setInputWord(0);
        record.setOutputWord(0);
        const COMM_STATUS_TYPE st = writeUuidRecord(task.uuid, record.toByteArray());
        if (st == USB_Success) {
            // The module object takes over the new record only after the write succeeded, so a
            // failed task leaves it showing the old station.
            s->applyWriteRecord(record);
            showNotConfigured(s);
            written.append(s);
            ++successCount;
            emitConfigProgress();
            continue;
        }
        fail(task, tr("：通信失败，错误码%1。").arg(int(st)));
        emitConfigProgress();
        if (st == USB_DisConnection) {
            // Going offline here also bars the re-read and the restart of the poll timer below.
            m_online = 0;
            emit sigErrMessage(MSG_COMM_FAULT, 0, 0, USB_DisConnection);
            disconnected = true;
        }
    }
    markDuplicateStations();
    m_synchronousIo = 0;

    // The re-read refuses while another job holds the bus; then it has not run either.
    const bool reloadRefused = !canReadSlaveList();
    const bool reread = !disconnected && m_online && !reloadRefused;
    if (!disconnected && m_online) {
        // Cleared first, so a true value afterwards comes from this reload and not from an earlier
        // scan.
        m_uuidScanUnfinished = false;
        reloadSlaveList(0);
        if (m_uuidScanUnfinished)
            failures << tr("UUID 扫描未正常结束。");
    }
    if (successCount > 0) {
        // A re-read brought the list up to date; without one only the written modules are known
        // to wait for their new configuration.
        if (!reread) {
            for (Slave *s : qAsConst(written))
                if (s)
                    showNotConfigured(s);
        }
        emit sigSlaveLoadingFinished(MSG_SLAVE_LIST_CHANGED, status(), slaveList(), 0);
    }
    // Counted after the re-read, so when that ran the number reflects what the bus reported rather
    // than what was written.
    const int remaining = countStationIssues();
    if (m_pollTimer && m_online && !m_pollTimer->isActive())
        startPollTimer(m_timings.pollPeriodMs);
    // Failures are derived from the total, since the texts may also hold the line about the
    // unfinished scan, which belongs to no task.
    emit sigRepeatSidFinished(successCount, total - successCount, remaining, failures);
}
