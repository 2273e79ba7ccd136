/*
 * Builds and closes the object that runs one adapter, and gives other threads a way to ask it for
 * work. Request functions emit signals, which the constructor's connections turn either into
 * queued calls on the adapter's thread or into entries of its command queue. Texts, status and
 * output image are guarded by m_stateMutex, the module lists by m_listMutex, and getters return
 * copies taken under the lock. A module leaves in stages, from m_slaves to m_retired to
 * deleteLater, because views may still hold its pointer. Closing sets m_closing first and frees
 * things only when no command or polling task is running.
 */
#include "adapter/Adapter.h"

#include "comm/UsbDevice.h"
#include "comm/ZBProtocol.h"
#include "model/Slave.h"

#include <QCoreApplication>
#include <QDebug>
#include <QThread>
#include <QTimer>

Adapter::Adapter(QObject *parent)
    : QObject(parent), m_timings(Timings::defaults()), m_resetBusyToken(new QAtomicInt(0)),
      m_paramBusyToken(new QAtomicInt(0))
{
    // A queued connection copies its arguments by type name, so the types carried by signals must
    // be registered before the first such emit; Qt drops a queued call whose argument type it does
    // not know.
    qRegisterMetaType<AdapterStatus>("AdapterStatus");
    qRegisterMetaType<adapter_message_type>("adapter_message_type");
    qRegisterMetaType<COMM_STATUS_TYPE>("COMM_STATUS_TYPE");
    qRegisterMetaType<QList<Slave *>>("QList<Slave*>");
    qRegisterMetaType<QMap<int, QByteArray>>("QMap<int,QByteArray>");
    qRegisterMetaType<QVector<int>>("QVector<int>");

    // These run as plain events of the adapter's thread. The connectUserCommand lines differ:
    // their lambda runs directly in the emitting thread and only puts the slot call on the command
    // queue.
    connect(this, &Adapter::sigSetSerialPort, this, &Adapter::onSetUsbInfo, Qt::QueuedConnection);
    connect(this, &Adapter::sigLoadingLocalInfo, this, &Adapter::onLoadingLocalInfo, Qt::QueuedConnection);
    connectUserCommand(this, &Adapter::sigUpdateSlave, &Adapter::onUpdateSlave);
    connectUserCommand(this, &Adapter::sigSaveAdapterConfig, &Adapter::onSaveAdapterConfig);
    connectUserCommand(this, &Adapter::sigSetAdapterCmd, &Adapter::getAdapterInfo);
    connectUserCommand(this, &Adapter::sigClearAbnormal, &Adapter::onClearAbnormal);
    connectUserCommand(this, &Adapter::sigRecordWorkStatus, &Adapter::onRecordWorkStatus);
    connectUserCommand(this, &Adapter::sigSetFource, &Adapter::onSetFourceModel);
    connectUserCommand(this, &Adapter::sigAutoSetSlaveAddr, &Adapter::onAutoSetSlaveAddr);
    connectUserCommand(this, &Adapter::sigCleanSlaveAddr, &Adapter::onCleanSlaveAddr);
    connect(this, &Adapter::sigClean, this, &Adapter::onDeleteAdapter, Qt::QueuedConnection);
    connect(this, &Adapter::sigAutoSetLocalSlaveAddr, this, &Adapter::onAutoSetLocalSlaveAddr, Qt::QueuedConnection);

    // Batch operations: configuration download, station-number repair.
    qRegisterMetaType<RepeatSidTask>("RepeatSidTask");
    qRegisterMetaType<RepeatSidTaskList>("RepeatSidTaskList");
    connectUserCommand(this, &Adapter::sigAutoSetSlaveConfig, &Adapter::onAutoSetSlaveConfig);
}

Adapter::~Adapter()
{
    qDebug() << this << "------------ delete";
    // Handed to deleteLater by the closing sequence; owned by the event loop from then on.
    m_ioTimer = nullptr;
    m_pollTimer = nullptr;
    m_usbDevice = nullptr;
}

AdapterStatus Adapter::status() const
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    return m_status;
}

// The change runs with m_stateMutex held. The mutex is not recursive, so the callback must not
// call status(), displayName() or any other getter that locks it.
void Adapter::setStatus(const std::function<void(AdapterStatus &)> &change)
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    change(m_status);
}

QString Adapter::displayName() const
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    return m_displayName;
}

void Adapter::setDisplayName(const QString &name)
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    m_displayName = name;
}

QString Adapter::serialNumber() const
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    return m_serialNumber;
}

QString Adapter::name() const
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    return m_name;
}

QList<AdapterParam> Adapter::params() const
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    return m_params;
}

QByteArray Adapter::outputImage() const
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    return m_outputImage;
}

// The list is a copy but its pointers are shared: the modules stay owned by the adapter and can be
// deleted after a later clear or release.
QList<Slave *> Adapter::slaveList() const
{
    std::lock_guard<std::mutex> lock(m_listMutex);
    return m_slaves;
}

void Adapter::openUsb(int vid, int pid, const QString &serial, const QString &name)
{
    {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        m_name = name.trimmed();
        m_displayName = m_name;
        m_serialNumber = serial;
    }
    // Emitted after the texts are stored and the lock is released, so the slot finds the new names
    // and can lock again.
    emit sigSetSerialPort(vid, pid, serial);
}

void Adapter::requestLoadingLocalInfo()
{
    emit sigLoadingLocalInfo();
}

void Adapter::requestUpdateSlave(int i)
{
    emit sigUpdateSlave(i);
}

void Adapter::requestClearAbnormal()
{
    emit sigClearAbnormal();
}

void Adapter::requestForceMode(bool on)
{
    // Compared with the state when the command runs, not now: a request made while another one
    // is queued or on the wire would otherwise be measured against a state about to change.
    emit sigSetFource(on);
}

void Adapter::requestRecordWorkStatus()
{
    if (usbStatusCheck())
        emit sigRecordWorkStatus();
}

void Adapter::requestDelete()
{
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        // Raised before the queued signal, so isClosing() is already true while the deletion still
        // waits in the event loop.
        m_closing = 1;
    }
    emit sigClean();
}

void Adapter::beginExternalTask()
{
    ++m_externalTaskCount;
}

void Adapter::endExternalTask()
{
    --m_externalTaskCount;
}

// Bits 0, 1, 2 and 4 are used: 0x13 gives busPower 1, inputPower 1, commStatus 0 and slaveStatus
// 1. The module count is not in the byte, so m_reportedSlaveCount must be up to date before the
// call. The update is emitted outside setStatus because it reads status(), which takes the same
// lock.
void Adapter::decodeAdapterStatus(int statusByte)
{
    setStatus([&](AdapterStatus &s) {
        s.slaveCount = m_reportedSlaveCount;
        s.busPower = (statusByte >> 0) & 1;
        s.inputPower = (statusByte >> 1) & 1;
        s.commStatus = (statusByte >> 2) & 1;
        s.slaveStatus = (statusByte >> 4) & 1;
    });
    emitStatusUpdate();
}

void Adapter::emitStatusUpdate(const QList<Slave *> &list, int number)
{
    emit sigSlaveLoadingFinished(MSG_STATUS_UPDATE, status(), list, number);
}

// The text ends at the first zero byte or after 32 bytes. It is always combined with m_name, not
// with the previous display name, so repeated calls do not nest: "Tab" and "AB" give "Tab（AB）"
// each time. An empty device text falls back to m_name, and an unchanged result sends no signal.
void Adapter::setDeviceName(const QByteArray &raw)
{
    QByteArray bytes = raw.left(32);
    const int zero = bytes.indexOf('\0');
    if (zero >= 0)
        bytes.truncate(zero);
    const QString device = QString::fromUtf8(bytes).trimmed();
    QString candidate;
    {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        candidate = m_name;
        if (!device.isEmpty())
            candidate = m_name.isEmpty() ? device : m_name + QStringLiteral("（") + device + QStringLiteral("）");
        if (candidate == m_displayName)
            return;
        m_displayName = candidate;
    }
    emit sigAdapterNameReady(candidate);
}

void Adapter::onOpenAllOut(bool on)
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    m_openAllOutputs = on;
    // Overwrites every byte and keeps the size; switching off leaves zeros, not the values held
    // before.
    m_outputImage.fill(on ? char(0xFF) : char(0x00));
}

void Adapter::onGetSlaveTimeout()
{
    emit sigGetSlaveTimeout();
}

void Adapter::onCloseSerialPortStatus()
{
    stopIoTimer();
    emit sigSerialPortOff();
}

void Adapter::readFaultCode(COMM_STATUS_TYPE code)
{
    emit sigErrMessage(MSG_COMM_FAULT, char(code), 0, USB_Success);
}

void Adapter::onRecordWorkStatus()
{
    if (runAsUserCommand([this] { onRecordWorkStatus(); }))
        return;
}

void Adapter::onSaveWorkStatus()
{
    if (runAsUserCommand([this] { onSaveWorkStatus(); }))
        return;
}

void Adapter::onClearAbnormal()
{
    if (runAsUserCommand([this] { onClearAbnormal(); }))
        return;
    usbStatusCheck();
}

void Adapter::stopTimers()
{
    stopIoTimer();
    stopPollTimer();
}

bool Adapter::deviceUsable() const
{
    // The null test comes first so that the later calls are never made without a device.
    return m_usbDevice && m_online && !m_usbDevice->isSuspended() && !m_usbDevice->isPreparing();
}

void Adapter::onDeleteAdapter()
{
    m_closing = 1;
    // Freeing now would pull objects from under the running task. Nothing here schedules another
    // try, so the close completes only when this slot is called again after the task has ended.
    if (m_commandExecuting || m_pollingRunning)
        return;
    if (m_closed)
        return;
    m_closed = true;
    const int dropped = int(m_commandQueue.size());
    m_commandQueue.clear();
    Q_UNUSED(dropped);
    m_lightingPending = false;
    m_lightingUuid.clear();
    abandonHidInit();
    if (m_pollTimer) {
        // Stopped at once, since deleteLater frees the timer only when the event loop gets to it.
        m_pollTimer->stop();
        m_pollTimer->deleteLater();
    }
    if (m_ioTimer) {
        m_ioTimer->stop();
        m_ioTimer->deleteLater();
    }
    if (m_usbDevice) {
        m_usbDevice->close();
        m_usbDevice->deleteLater();
    }
    {
        std::lock_guard<std::mutex> lock(m_listMutex);
        for (Slave *s : qAsConst(m_slaves))
            s->deleteLater();
        // Retired modules go too, as no later list message will release them.
        for (Slave *s : qAsConst(m_retired))
            s->deleteLater();
        m_slaves.clear();
        m_retired.clear();
    }
    qDebug() << "------------clean slaveListMAC";
    // Only a worker thread is ended; quitting the main thread's loop would end the application.
    // The deleteLater below still takes effect, because a finishing QThread handles pending
    // deferred deletes.
    if (QThread *t = thread(); t && t != QCoreApplication::instance()->thread()) {
        t->exit(0);
        t->quit();
    }
    deleteLater();
}

void Adapter::clearSlave()
{
    QList<Slave *> expired;
    {
        std::lock_guard<std::mutex> lock(m_listMutex);
        qDebug() << "----------------clearSlave";
        // The views may still hold the modules of the last list message: they are freed only
        // after the next one, and those of this clear stay retired until then.
        expired.swap(m_retired);
        m_retired = m_slaves;
        m_slaves.clear();
    }
    // An interrupted refresh round belongs to the list just cleared and must not be resumed.
    m_round.active = false;
    for (Slave *s : expired)
        s->deleteLater();
}

void Adapter::releaseRetiredSlaves()
{
    QList<Slave *> expired;
    {
        std::lock_guard<std::mutex> lock(m_listMutex);
        // The swap empties m_retired under the lock, so a following clearSlave cannot hand the
        // same module to deleteLater again.
        expired.swap(m_retired);
    }
    for (Slave *s : expired)
        s->deleteLater();
}

void Adapter::markAllSlavesOffline()
{
    // Works on a copy so that m_listMutex is free while signals go out; a directly connected
    // receiver may call slaveList(). The modules stay listed.
    const QList<Slave *> copy = slaveList();
    m_round.active = false;
    m_zeroCountDeferrals = 0;
    // Both counts are zeroed because decodeAdapterStatus copies this one into the status and would
    // otherwise bring the old number back.
    m_reportedSlaveCount = 0;
    setStatus([](AdapterStatus &s) { s.slaveCount = 0; });
    for (Slave *s : copy) {
        s->setUuidKnown(false);
        s->updateStatus(0);
        emit sigUpdateSlaveItem(s);
    }
}
