// The adapter's own BASIC INFO parameters: read at the end of the HID initialisation, written and
// saved on request.
#include "adapter/Adapter.h"

#include "comm/FirmwareConstants.h"
#include "comm/UsbDevice.h"
#include "comm/ZBProtocol.h"

#include <QDebug>
#include <QThread>

namespace {
// Gives 0 for an index at or past the end, so a reply shorter than expected shows as zeros instead
// of being read out of bounds.
quint8 byteAt(const QByteArray &r, int i) { return i < r.size() ? quint8(r[i]) : 0; }

// Three consecutive bytes are printed in decimal with dots: bytes 1, 2 and 3 at `first` with
// prefix "T" give "T1.2.3".
QString version(const char *prefix, const QByteArray &r, int first)
{
    return QString::fromLatin1(prefix) + QStringLiteral("%1.%2.%3")
                                             .arg(byteAt(r, first))
                                             .arg(byteAt(r, first + 1))
                                             .arg(byteAt(r, first + 2));
}

AdapterParam textRow(const QString &name, const QString &text)
{
    AdapterParam p;
    p.kind = 0;
    p.name = name;
    p.text = text;
    return p;
}

// `value` is the position of the chosen text in `options`. `index` counts the editable parameters
// from 0, so it is not the row's position in m_params, where five text rows come first.
AdapterParam choiceRow(int index, const QString &name, int value, const QStringList &options)
{
    AdapterParam p;
    p.kind = 1;
    p.index = index;
    p.name = name;
    p.value = value;
    p.options = options;
    return p;
}
} // namespace

// Claims the single BASIC INFO slot and passes the request on by signal. A refused request is also
// answered through sigAdapterBasicConfigFinished, so a false return needs no further report.
bool Adapter::requestBasicInfoSet(int value, qulonglong requestId, quint8 flags, quint16 threshold)
{
    if (requestId == 0) {
        emit sigAdapterBasicConfigFinished(0, false, false, tr("BASIC INFO请求编号无效，未执行设置。"));
        return false;
    }
    int idle = 0;
    // The exchange is atomic, so two callers cannot both claim the slot. The claim stays until
    // writeBasicInfo sets the flag back to 0; a refused caller leaves it alone because it belongs
    // to the running request.
    if (!m_basicInfoBusy.compare_exchange_strong(idle, 1)) {
        emit sigAdapterBasicConfigFinished(requestId, false, false, tr("BASIC INFO参数正在设置，请稍后重试。"));
        return false;
    }
    emit sigSetAdapterCmd(1, value, requestId, flags, threshold);
    return true;
}

void Adapter::getAdapterInfo(int mode, int value, qulonglong requestId, quint8 flags, quint16 threshold)
{
    // Mode 0 reads at the end of the HID initialisation, inside it; a write is a user command.
    if (mode == 0) {
        readBasicInfo();
        return;
    }
    // The lambda calls this method again with the same arguments, captured by value so that it
    // does not depend on this call's stack.
    if (runAsUserCommand([=] { getAdapterInfo(mode, value, requestId, flags, threshold); }))
        return;
    writeBasicInfo(value, requestId, flags, threshold);
}

// Sends the parameters, has them saved, then updates the shown rows. Every way out must release
// m_basicInfoBusy, or all later requests would be refused. `uncertain` tells the receiver that the
// device may have changed although no valid answer confirmed it.
void Adapter::writeBasicInfo(int value, qulonglong requestId, quint8 flags, quint16 threshold)
{
    bool success = false, uncertain = false;
    QString message;
    // The bus flag is cleared before polling restarts, and the busy flag before the signal goes
    // out, so a receiver can make its next request at once. While the device is suspended the
    // message is left empty.
    auto finish = [&](bool restartPoll) {
        m_synchronousIo = 0;
        if (restartPoll && m_pollTimer)
            startPollTimer(m_timings.pollPeriodMs);
        m_basicInfoBusy = 0;
        const bool suspended = m_usbDevice && m_usbDevice->isSuspended();
        emit sigAdapterBasicConfigFinished(requestId, success, uncertain, suspended ? QString() : message);
    };

    // This exit does not use `finish`, which would clear m_synchronousIo and restart polling while
    // the save is still in progress.
    if (m_saveState != 0) {
        m_basicInfoBusy = 0;
        emit sigAdapterBasicConfigFinished(requestId, false, false, tr("正在保存组态并恢复通信，请稍后重试。"));
        return;
    }
    stopPollTimer();
    m_synchronousIo = 1;
    if (isForced()) {
        emit sigErrMessage(MSG_PARAM_RESULT, char(0xF1), 0, USB_Success);
        finish(true);
        return;
    }
    if (!m_usbDevice) {
        message = tr("适配器通信对象无效，BASIC INFO设置未执行。");
        finish(false);
        return;
    }
    // The flag byte and threshold come with the request, as the user saw them when clicking.
    m_basicInfoFlags = flags;
    m_basicInfoThreshold = threshold;
    qDebug() << "yuzhi---------------" << threshold;
    QByteArray response;
    // A `value` of 0 sends the frame with guard 0; any other value puts in the guard constant.
    const quint16 guard = value != 0 ? FirmwareConstants::GuardSetParameter : 0;
    COMM_STATUS_TYPE st = sendConfigFrame(ZBProtocol::buildSetParameter(flags, threshold, guard), response);
    if (st != USB_Success) {
        uncertain = true;
        message = tr("未收到有效的参数设置回执，执行结果未确认，请重新读取设备参数核对。");
        finish(st != USB_DisConnection && st != USB_Suspended);
        return;
    }
    st = exchange(ZBProtocol::buildSaveParameters(), response, m_timings.requestTimeoutMs);
    if (st != USB_Success) {
        uncertain = true;
        message = tr("适配器参数可能已写入，但保存结果不确定，请重新读取BASIC INFO确认。");
        finish(st != USB_DisConnection);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        // The list has only the five text rows until the parameters have been read. After that,
        // rows 5 to 8 hold flag bits 0 to 3 and row 9 the threshold: flags 0x05 set rows 5 and 7
        // to 1, and rows 6 and 8 to 0.
        if (m_params.size() >= 10) {
            for (int bit = 0; bit < 4; ++bit)
                m_params[5 + bit].value = (flags >> bit) & 1;
            m_params[9].value = threshold;
        }
    }
    qDebug() << "yuzhi---------------" << threshold;
    emit sigErrMessage(MSG_PARAM_RESULT, char(0xF0), 0, USB_Success);
    // Blocks this thread with polling still stopped, so the bus gets no poll between the 0xF0 and
    // 0xF2 reports.
    QThread::msleep(ulong(m_timings.basicInfoApplyMs));
    success = true;
    emit sigErrMessage(MSG_PARAM_RESULT, char(0xF2), 0, USB_Success);
    finish(true);
    return;
}

// Works in two stages. The identity rows are published first, so they stay visible when the
// parameter read that follows fails.
void Adapter::readBasicInfo()
{
    // The read is part of the start-up, never a command: it only gives the bus back.
    auto finish = [this] { m_synchronousIo = 0; };
    // Reports a failed or empty answer and gives up.
    auto failed = [&](COMM_STATUS_TYPE st, const QByteArray &answer) {
        // True means the caller must return, with the bus flag already cleared. An empty reply
        // counts as a failure even when the transfer succeeded.
        if (st != USB_Success)
            emit sigErrMessage(MSG_COMM_FAULT, char(st), 0, USB_Success);
        else if (answer.isEmpty())
            emit sigErrMessage(MSG_DATA_LOST, char(USB_Success), 0, USB_Success);
        else
            return false;
        finish();
        return true;
    };
    m_basicInfoLoaded = false;
    if (m_saveState != 0)
        return;
    if (!m_usbDevice) {
        finish();
        return;
    }
    QByteArray info;
    // A cached reply spares one exchange and is used once; the next read asks the device again.
    if (!m_cachedDeviceInfo.isEmpty()) {
        info = m_cachedDeviceInfo;
        m_cachedDeviceInfo.clear();
    } else {
        if (failed(exchange(ZBProtocol::buildReadDeviceInfo(), info, m_timings.requestTimeoutMs), info))
            return;
    }
    // The name is a fixed field of 32 bytes from offset 6. It ends at the first zero byte, or
    // fills the field if there is none.
    QByteArray nameBytes = info.mid(6, 32);
    const int zero = nameBytes.indexOf('\0');
    if (zero >= 0)
        nameBytes.truncate(zero);
    const QString deviceName = QString::fromUtf8(nameBytes);
    // The hardware code is shown byte 54 first.
    const QString hardware = QStringLiteral("%1%2")
                                 .arg(byteAt(info, 54), 2, 16, QLatin1Char('0'))
                                 .arg(byteAt(info, 55), 2, 16, QLatin1Char('0'))
                                 .toUpper();
    QList<AdapterParam> rows;
    rows << textRow(QStringLiteral("ZBName"), deviceName) << textRow(QStringLiteral("UniqueID"), QStringLiteral("--"))
         << textRow(QStringLiteral("HWVersion"), QStringLiteral("RQ73M.") + hardware)
         << textRow(QStringLiteral("BootVersion"), version("T", info, 57))
         << textRow(QStringLiteral("APPVersion"), version("V", info, 61));
    {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        m_params = rows;
    }
    setDeviceName(info.mid(6, 32));
    if (deviceName.contains(QStringLiteral("-H")))
        m_hVariant = true;
    m_basicInfoLoaded = true;

    QByteArray response;
    if (failed(exchange(ZBProtocol::buildReadParameters(), response, m_timings.requestTimeoutMs), response))
        return;
    const quint8 readFlags = byteAt(response, 4);
    quint16 readThreshold = 0;
    // The threshold is sent low byte first: 0x2C, 0x01 gives 300. A reply of seven bytes carries
    // only the low byte, and a shorter one leaves 0.
    if (response.size() >= 8)
        readThreshold = quint16(byteAt(response, 6) | (byteAt(response, 7) << 8));
    else if (response.size() == 7)
        readThreshold = byteAt(response, 6);
    m_basicInfoFlags = readFlags;
    m_basicInfoThreshold = readThreshold;
    const QStringList offOn{tr("关闭"), tr("开启")};
    // These rows must follow the five text rows in bit order, because writeBasicInfo finds them
    // again by position.
    rows << choiceRow(0, tr("DI滤波使能"), readFlags & 1, offOn)
         << choiceRow(1, tr("从站自动复位"), (readFlags >> 1) & 1, offOn)
         << choiceRow(2, tr("现场总线输出错误"), (readFlags >> 2) & 1, {tr("清零"), tr("保持")})
         << choiceRow(3, tr("站号分配模式"), (readFlags >> 3) & 1, {tr("严格组态"), tr("自由组态")});
    AdapterParam thresholdRow;
    thresholdRow.kind = 2;
    thresholdRow.index = 4;
    thresholdRow.name = tr("阈值(201-2999)");
    thresholdRow.value = readThreshold;
    rows << thresholdRow << choiceRow(5, tr("阈值修改"), 0, {QStringLiteral("Disable"), QStringLiteral("Enable")});
    {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        m_params = rows;
    }
    finish();
}
