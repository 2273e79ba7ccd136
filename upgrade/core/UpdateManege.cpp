/*
 * Runs one firmware upgrade over USB on the worker's own thread. A sigUpdate opens the adapter,
 * walks it through the enter, start and prepare commands, writes the blocks one after another,
 * then ends, confirms and restarts. Before the restart, a lost link or a required reply that is
 * not an acceptance ends the run with an outcome signal. Those signals are also connected to
 * onClose, so emitting one closes the channel and ends the thread, and the run must do nothing
 * more than return. A stop shows up in the run through the shared closing flag.
 */
#include "upgrade/core/UpdateManege.h"

#include "diagnostics/CrashReport.h"
#include "comm/CommStatus.h"
#include "upgrade/core/UpgradePackage.h"

#include <QDebug>
#include <QThread>

UpdateManege::UpdateManege(QObject *parent) : UsbCommunication(parent)
{
    // Progress crosses threads queued; the type must be known before the first report.
    qRegisterMetaType<Update>("Update");
    m_thread = new crash::WorkerThread;
    // An object with a parent cannot change threads, so the worker has to be built without one.
    // After the move, a sigUpdate emitted from another thread is queued to this one, which keeps
    // the blocking exchanges off the caller's thread.
    moveToThread(m_thread);
    connect(this, &UpdateManege::sigUpdate, this, &UpdateManege::onUpdate);
    // The run emits these outcomes on the worker's own thread, so onClose runs directly inside the
    // emit: when failUpdate() or failWithError() returns, the channel is already closed.
    connect(this, &UpdateManege::sigConnectFailed, this, &UpdateManege::onClose);
    connect(this, &UpdateManege::sigRunBurningFailed, this, &UpdateManege::onClose);
    connect(this, &UpdateManege::sigUpdateFailed, this, &UpdateManege::onClose);
    connect(this, &UsbCommunication::sigError, this, &UpdateManege::onClose);
    connect(m_thread, &QThread::finished, this, &QObject::deleteLater);
    connect(m_thread, &QThread::finished, m_thread, &QObject::deleteLater);
    m_thread->start(QThread::InheritPriority);
}

UpdateManege::~UpdateManege() = default;

void UpdateManege::onStopUpdate(QString serial)
{
    if (serial.isEmpty() || serial == deviceMac)
        shutDown();
}

// After a stop has closed the channel, the interrupted run still reports its failure and arrives
// here; closing is set by then, so the shutdown is not repeated.
void UpdateManege::onClose()
{
    if (!closing)
        shutDown();
}

void UpdateManege::shutDown()
{
    closing = true;
    close();
    // quit() only asks the event loop to end. The current slot still runs to its return, and only
    // then does finished trigger the deletions.
    m_thread->quit();
}

void UpdateManege::failWithError()
{
    emit sigError(deviceRow, deviceName, deviceMac);
}

void UpdateManege::failUpdate()
{
    emit sigUpdateFailed(deviceRow, deviceName, deviceMac);
}

QByteArray UpdateManege::exchange(const UpgradeReport &report)
{
    // The write call takes a mutable pointer, so it gets a local copy and the caller's report
    // stays unchanged.
    QByteArray bytes = report.bytes;
    return onWriteData(reinterpret_cast<unsigned char *>(bytes.data()));
}

void UpdateManege::onUpdate(int start, ushort vendor_id, ushort product_id, QString serial_number)
{
    if (start == 0)
        return;
    // Only the adapter's own ids: other ids (0, 0 above all) would match any HID device with that serial.
    if (vendor_id != AdapterVendorId || product_id != AdapterProductId) {
        qWarning() << "upgrade refused: not an adapter id" << Qt::hex << vendor_id << product_id << serial_number;
        emit sigConnectFailed(deviceRow);
        return;
    }
    if (open(vendor_id, product_id, serial_number) != 0) {
        emit sigConnectFailed(deviceRow);
        return;
    }
    runUpgrade();
}

void UpdateManege::runUpgrade()
{
    // Only the link state counts here; the content of the query reply is not looked at.
    exchange(UpgradeReport(UpgQueryInfo));
    if (linkState() != 0)
        return failWithError();

    QByteArray reply = exchange(UpgradeReport(UpgEnter));
    if (linkState() != 0)
        return failWithError();
    if (UpgradeReport::matches(reply, UpgEnter))
        qDebug() << reply.toHex(' ');
    // Anything but an accepted enter ends here: the device is never told to end a writing it never began.
    if (!UpgradeReport::isAccepted(reply, UpgEnter)) {
        if (UpgradeReport::isRefused(reply, UpgEnter))
            qDebug() << "启动升级失败";
        emit sigRunBurningFailed(UpdateEnterFailed, deviceRow, deviceName, deviceMac);
        return;
    }

    reply = exchange(UpgradeReport(UpgStart));
    if (linkState() != 0)
        return failWithError();
    if (UpgradeReport::matches(reply, UpgStart))
        qDebug() << reply.toHex(' ');
    if (!UpgradeReport::isAccepted(reply, UpgStart)) {
        emit sigRunBurningFailed(UpdateStartFailed, deviceRow, deviceName, deviceMac);
        return;
    }
    // The accepted start reply carries the address of the first block from byte 4 on. It has to be
    // read before the prepare exchange overwrites reply.
    const quint32 firstAddress = UpgradeReport::addressAt(reply, 4);

    reply = exchange(UpgradeReport(UpgPrepare));
    qDebug() << reply.toHex(' ');
    if (linkState() != 0)
        return failWithError();
    if (!UpgradeReport::isAccepted(reply, UpgPrepare))
        return failUpdate();

    emit sigUpdateProcess(UpdateStage, 0, deviceRow, deviceName, deviceMac);
    if (!writeBlocks(firstAddress))
        return;

    // The order matters: the confirm command goes out only after the device has accepted the end
    // of writing.
    for (UpgradeCommand command : {UpgEndWrite, UpgConfirm}) {
        reply = exchange(UpgradeReport(command));
        if (linkState() != 0)
            return failWithError();
        if (UpgradeReport::matches(reply, command))
            qDebug() << reply.toHex(' ');
        if (!UpgradeReport::isAccepted(reply, command))
            return failUpdate();
    }

    reply = exchange(UpgradeReport(UpgRestart));
    const bool leftBus = linkState() != 0;
    // A failed read means the device left the bus to restart, unless a stop closed the channel.
    if (leftBus && closing)
        return failWithError();
    if (!leftBus && !UpgradeReport::isAccepted(reply, UpgRestart))
        return failUpdate();

    emit sigUpdateProcess(UpdateStage, 100, deviceRow, deviceName, deviceMac);
    waitInEventLoop(timings().upgradeAfterRestartMs, Qt::CoarseTimer);
    // A stop while the device restarts is an interruption: nobody waited for it to come back.
    if (closing)
        return failWithError();
    if (leftBus)
        qDebug() << "---------" << lastSerialNumber();
    // Stage 100 was reported before the restart wait and 101 follows it, so 101 is what marks a
    // completed upgrade. Success has no signal tied to onClose, hence the direct shutDown().
    emit sigUpdateProcess(UpdateStage, 101, deviceRow, deviceName, deviceMac);
    shutDown();
}

// Returns whether the write itself succeeded; no reply is examined for a single piece.
bool UpdateManege::sendDataPiece(const QByteArray &block, int offset)
{
    const UpgradeReport report = UpgradeReport::blockData(block.mid(offset, PieceBytes));
    return writeReport(report.data()) == 0;
}

bool UpdateManege::writeBlocks(quint32 address)
{
    // 17 pieces of 60 bytes put this at 1020: the loop below sends offsets 0 to 960, and whatever
    // the block holds from 1020 on goes out as the final piece, whose reply answers for the whole
    // block.
    const int lastPieceOffset = PiecesPerBlock * PieceBytes;
    for (int i = 0; i < upgradeBlocks.size(); ++i) {
        const QByteArray &block = upgradeBlocks.at(i);
        QByteArray reply = exchange(UpgradeReport::withAddress(UpgBlockAddress, address));
        if (linkState() != 0) {
            failWithError();
            return false;
        }
        if (UpgradeReport::matches(reply, UpgBlockAddress))
            qDebug() << reply.toHex(' ');
        // A block the device does not take at this address must not land at the next block's place.
        if (!UpgradeReport::isAccepted(reply, UpgBlockAddress)) {
            failUpdate();
            return false;
        }

        for (int offset = 0; offset < lastPieceOffset; offset += PieceBytes) {
            if (linkState() != 0) {
                failWithError();
                return false;
            }
            // Reports the bytes handed over before this piece: in block 2 at offset 120 that is
            // two whole blocks plus 120.
            emit sigUpdateProcess(UpdateBytes, i * UpgradePackage::BlockSize + offset, deviceRow, deviceName, deviceMac);
            if (!sendDataPiece(block, offset)) {
                failWithError();
                return false;
            }
        }

        reply = exchange(UpgradeReport::blockData(block.mid(lastPieceOffset)));
        if (linkState() != 0) {
            failWithError();
            return false;
        }
        // The only acknowledgement of the block's data: silence or a garbled reply is not good enough.
        if (!UpgradeReport::isAccepted(reply, UpgBlockData)) {
            failUpdate();
            return false;
        }
        // The address advances only once the block is acknowledged, and by a full block, which
        // relies on the package padding its last one.
        address += quint32(UpgradePackage::BlockSize);
    }
    return true;
}
