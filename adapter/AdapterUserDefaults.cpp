// Applying saved user defaults: the modules of one device model that have no station yet get the
// default parameter bits written by UUID, and every write is confirmed by reading the bus back.
#include "adapter/Adapter.h"

#include "comm/UsbDevice.h"
#include "comm/ZBProtocol.h"
#include "defaults/core/UserDefaultStore.h"
#include "model/ModuleRecords.h"
#include "model/Slave.h"
#include "model/SlaveFactory.h"
#include "model/SlaveRecordAdopt.h"

#include <QHash>
#include <QPointer>
#include <QTimer>

namespace {
// Bounds the scan loop, so it ends even when no end marker arrives.
constexpr int MaxScanRecords = 1024;
constexpr int RecordSize = 64;
constexpr int FieldOffset = VUDOREDO::ParameterOffset;
constexpr int FieldSize = 16;

// QByteArray::mid shortens a range that runs past the end, so a truncated array can compare equal
// to another; the read-back check tests the record size first.
bool sameBytes(const QByteArray &a, const QByteArray &b, int from, int count)
{
    return a.mid(from, count) == b.mid(from, count);
}
} // namespace

// Puts the adapter's name, or its serial number when the name is empty, before each failure, and
// hands batchId back unchanged so the receiver can match the report to its request.
void Adapter::reportUserDefaultsApplied(qulonglong batchId, int successCount, QStringList failures)
{
    QString prefix = name();
    if (prefix.isEmpty())
        prefix = serialNumber();
    for (QString &failure : failures)
        failure = prefix + QStringLiteral(": ") + failure;
    emit sigUserDefaultsApplied(batchId, successCount, failures);
}

// Returns true only when waitBusIdle reports an idle bus. A lost connection also clears m_online,
// which later steps test before sending more frames.
bool Adapter::reidentifyAdapter()
{
    QByteArray response;
    int st = USB_Success;
    const bool idle = waitBusIdle(response, st);
    if (st == USB_DisConnection)
        m_online = 0;
    return idle;
}

bool Adapter::exchangeFrame(const QByteArray &frame, QByteArray &response)
{
    response.clear();
    return exchange(frame, response, m_timings.requestTimeoutMs) == USB_Success;
}

// Fills `records` with one 64-byte record per UUID. Returns true only when the end marker was
// reached and the exit from configuration mode succeeded; after false the map may hold a partial
// scan.
bool Adapter::scanUuidsForDefaults(QMap<QByteArray, QByteArray> &records, QString &error)
{
    records.clear();
    if (!reidentifyAdapter()) {
        error = tr("适配器重新识别未完成或通信失败。");
        return false;
    }
    QByteArray response;
    bool result = false;
    if (!exchangeFrame(ZBProtocol::buildStartUuidScan(), response)) {
        error = tr("无法开始 UUID 扫描。");
    } else {
        int n = 0;
        for (; n < MaxScanRecords; ++n) {
            // A short answer ends the scan here, before a truncated record could be cut from it.
            if (!exchangeFrame(ZBProtocol::buildReadNextUuid(), response) || response.size() < ZBFrame::Size) {
                error = tr("UUID 扫描通信失败或数据不完整。");
                break;
            }
            const QByteArray record = response.mid(ZBFrame::Payload, RecordSize);
            const QByteArray uuid = VUDOREDO::fromPayload(record).uuid();
            if (ModuleRecords::isEndMarker(uuid)) {
                result = true;
                break;
            }
            // The UUID is the map key and later the write address, so one invalid or repeated UUID
            // fails the whole scan.
            if (ModuleRecords::isInvalidUuid(uuid) || records.contains(uuid)) {
                error = tr("UUID 扫描包含无效或重复设备。");
                break;
            }
            records.insert(uuid, record);
        }
        // Only a loop that ran out gets here with n at 1024; a break on the last permitted record
        // leaves n at 1023 and keeps its own result.
        if (n == MaxScanRecords)
            error = tr("UUID 扫描未正常结束。");
    }
    // Sent after a failed start or a broken scan too, as long as the adapter is online. A failure
    // here overrides a complete scan and replaces an earlier error text.
    if (m_online && !exchangeFrame(ZBProtocol::buildExitConfigMode(), response)) {
        error = tr("UUID 扫描后未能恢复适配器通信。");
        result = false;
    }
    return result;
}

// Brings the module object in line with a record read from the bus. It counts as online only with
// a station and at least one non-zero channel field: station 5 with both fields 0 gives link state
// 1 and status word 4 = 1.
void Adapter::applyBasicInfoRecord(Slave *s, const QByteArray &record)
{
    const VUDOREDO info = VUDOREDO::fromPayload(record);
    s->setUuidKnown(info.statusByte1() & 1);
    s->setOnBus(m_online != 0);
    adoptModuleRecord(*s, info, m_alignment);
    const bool allocated = ModuleRecords::areaChannelField(info.inputWord()) != 0
                           || ModuleRecords::areaChannelField(info.outputWord()) != 0;
    const bool online = allocated && info.station() != 0;
    s->setOnline(online);
    s->setLinkState(online ? 2 : 1);
    s->setStatusWord(4, online ? 0 : 1);
}

// Runs in stages: collect the targets, check the request, take the busy token, scan, write, scan
// again to confirm, restore the timers. Once past the command queue, each way out reports the
// batch exactly once.
void Adapter::onApplyUserDefaults(QString libraryId, QString moduleIdent, QString signature, QByteArray patch,
                                  QByteArray mask, qulonglong batchId)
{
    if (runAsUserCommand([=] { onApplyUserDefaults(libraryId, moduleIdent, signature, patch, mask, batchId); }))
        return;
    if (m_staticAdapter || !m_usbDevice || !m_online) {
        reportUserDefaultsApplied(batchId, 0, {});
        return;
    }
    auto refuse = [&](const QString &text) { reportUserDefaultsApplied(batchId, 0, {text}); };
    auto requested = [&](const UserDefaultStore::Model &m) {
        return m.libraryId == libraryId && m.moduleIdent == moduleIdent && m.configSignature == signature
               && !m.parameters.isEmpty();
    };

    // QPointer turns null if a module object is deleted during the bus exchanges, which run
    // without the list lock; later uses test for that.
    QHash<QByteArray, QPointer<Slave>> targets;
    bool uuidsValid = true;
    {
        std::lock_guard<std::mutex> lock(m_listMutex);
        for (Slave *s : qAsConst(m_slaves)) {
            if (s->isLocal() || !s->hasModel() || !requested(s->userDefaults()))
                continue;
            const QByteArray uuid = s->uuid();
            // One bad or repeated UUID among the matching modules refuses the whole batch before a
            // frame is sent.
            if (uuid.size() != 12 || ModuleRecords::isInvalidUuid(uuid) || targets.contains(uuid)) {
                uuidsValid = false;
                break;
            }
            targets.insert(uuid, s);
        }
    }
    if (!uuidsValid)
        return refuse(tr("同型号设备 UUID 无效或重复，未下发。"));
    // The merge loop below indexes both arrays up to FieldSize - 1, so other lengths must stop
    // here.
    if (patch.size() != FieldSize || mask.size() != FieldSize)
        return refuse(tr("默认参数位掩码无效，未下发。"));
    // A throwaway module built from the current library shows whether moduleIdent still yields the
    // requested library, signature and a non-empty parameter set.
    Slave *probe = SlaveFactory::createSlave(moduleIdent, 0);
    const bool libraryMatches = probe && probe->hasModel() && requested(probe->userDefaults());
    if (probe) {
        probe->unloadModel();
        delete probe;
    }
    bool codeRead = false;
    // Skips the first character and reads the rest as hex: an ident ending in 0102 after that
    // character gives 258.
    const uint code = moduleIdent.mid(1).toUInt(&codeRead, 16);
    if (!libraryMatches || !codeRead || code > 0xFFFF)
        return refuse(tr("当前设备识别库与所选型号不一致，未下发。"));
    // The token is tried last, so a refusal for another reason leaves it untouched. Once it is
    // taken, the code must run on to the storeRelease below; an early return would leave the
    // adapter busy.
    if (isConfigurationBusy() || m_upgrading || m_downloadRunning || isForced() || m_saveState != 0
        || !m_paramBusyToken->testAndSetOrdered(0, 1))
        return refuse(tr("适配器正忙或处于强制模式，未下发。"));

    // Timer states and periods are saved before stopTimers so that the same timers resume with the
    // same intervals.
    const int synchronousBefore = m_synchronousIo;
    const bool ioWasActive = isIoTimerActive();
    const bool pollWasActive = isPollTimerActive();
    const int ioPeriod = m_ioTimer ? m_ioTimer->interval() : m_timings.ioPeriodMs;
    const int pollPeriod = m_pollTimer ? m_pollTimer->interval() : m_timings.pollPeriodMs;
    m_synchronousIo = 1;
    stopTimers();

    QStringList failures;
    int successCount = 0;
    QMap<QByteArray, QByteArray> scanned;
    QString error;
    if (!scanUuidsForDefaults(scanned, error)) {
        failures << error + tr(" 未下发默认参数。");
    } else {
        // Written are only modules still without a station, and only those listed as this model:
        // the 16-bit product code alone does not tell models apart.
        QList<QByteArray> work;
        for (auto it = scanned.cbegin(); it != scanned.cend(); ++it) {
            const VUDOREDO record = VUDOREDO::fromBytes(it.value());
            if (record.productCode() != code)
                continue;
            Slave *target = targets.value(it.key());
            if (!target)
                continue;
            // Listed modules that already have a station are refreshed from the scan too, but not
            // queued for writing.
            applyBasicInfoRecord(target, it.value());
            if (record.station() == 0 && (record.statusByte1() & 1))
                work.append(it.key());
        }

        // Holds an entry only for modules the loop reached; after a break, the rest have none and
        // are reported as unconfirmed.
        QMap<QByteArray, QByteArray> expected;
        for (const QByteArray &uuid : qAsConst(work)) {
            const QByteArray old = scanned.value(uuid);
            QByteArray wanted = old;
            // Mask bits set to 1 come from the patch, the others stay as read: patch 0x05, mask
            // 0x0F and old 0xA3 give 0xA5.
            for (int i = 0; i < FieldSize; ++i)
                wanted[FieldOffset + i] = char((patch[i] & mask[i]) | (old[FieldOffset + i] & ~mask[i]));
            expected.insert(uuid, wanted);
            // Nothing to write when the bits already match, yet the module still has to pass the
            // read-back to count as a success.
            if (sameBytes(wanted, old, FieldOffset, FieldSize))
                continue;
            if (!reidentifyAdapter()) {
                failures << tr("适配器重新识别未完成或通信失败，后续设备未下发。");
                break;
            }
            RIDURURA write;
            // Bytes 2 to 5 go back as scanned, so that the write changes only the parameter field;
            // the read-back compares them as well.
            for (int i = 2; i <= 5; ++i)
                write.bytes[i] = quint8(old[i]);
            for (int i = 0; i < FieldSize; ++i)
                write.parameterField()[i] = quint8(wanted[FieldOffset + i]);
            const COMM_STATUS_TYPE st = writeUuidRecord(uuid, write.toByteArray());
            // Other write errors do not end the loop: the read-back decides whether the module
            // took the values.
            if (st == USB_DisConnection || !m_online)
                break;
            QByteArray response;
            // Configuration mode is left after each write, before the next module's idle wait.
            if (!exchangeFrame(ZBProtocol::buildExitConfigMode(), response)) {
                failures << tr("写入后未能恢复适配器通信，后续设备未下发。");
                break;
            }
        }

        QMap<QByteArray, QByteArray> readBack;
        QString readBackError;
        // One scan confirms the whole batch. With no module to write it is skipped, and the batch
        // reports 0 successes and no failures.
        const bool readBackDone = !expected.isEmpty() && m_online && scanUuidsForDefaults(readBack, readBackError);
        for (const QByteArray &uuid : qAsConst(work)) {
            const QByteArray record = readBack.value(uuid);
            Slave *target = targets.value(uuid);
            if (readBackDone && record.size() == RecordSize && target)
                applyBasicInfoRecord(target, record);
            const QByteArray wanted = expected.value(uuid);
            // `wanted` is empty for modules never reached. Otherwise status bit 0 must be set and
            // bytes 1 to 5, 8 to 9 and the parameter field must equal the expected record.
            const bool confirmed = readBackDone && !wanted.isEmpty() && record.size() == RecordSize
                                   && (VUDOREDO::fromPayload(record).statusByte1() & 1) && sameBytes(record, wanted, 1, 5)
                                   && sameBytes(record, wanted, 8, 2) && sameBytes(record, wanted, FieldOffset, FieldSize);
            if (!confirmed) {
                failures << tr("UUID %1 未完成下发或回读确认。").arg(uuidText(uuid));
                continue;
            }
            ++successCount;
            if (target)
                target->resetCleanState();
        }
        if (!expected.isEmpty() && !readBackDone && !readBackError.isEmpty())
            failures << readBackError;
    }

    // Restores the former value instead of 0, as synchronous mode may have been on before.
    m_synchronousIo = synchronousBefore;
    m_paramBusyToken->storeRelease(0);
    // Timers restart only while the adapter is online, and only those that ran before.
    if (!m_online) {
        markAllSlavesOffline();
    } else {
        restartTimers(pollWasActive, pollPeriod, ioWasActive, ioPeriod);
    }
    // Runs after failed scans too, since records may already have been applied; the list signal
    // goes out before the batch result.
    markDuplicateStations();
    emit sigSlaveLoadingFinished(MSG_SLAVE_LIST_CHANGED, status(), slaveList(), 0);
    reportUserDefaultsApplied(batchId, successCount, failures);
}
