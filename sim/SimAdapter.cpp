#include "sim/SimAdapter.h"

#include "comm/FirmwareConstants.h"
#include "comm/ZBProtocol.h"

#include <QMutexLocker>

namespace {
constexpr int ReportSize = 65;
}

SimAdapter::SimAdapter(const QString &serialNumber) : SimHidDevice(serialNumber)
{
    manufacturer = std::wstring(L"VozaVUD");
    product = std::wstring(L"VozaVUD USB Adapter");
}

void SimAdapter::setDeviceName(const QString &name)
{
    QMutexLocker lock(&m_stateMutex);
    m_deviceName = name;
}

void SimAdapter::setHardwareCode(quint16 code)
{
    QMutexLocker lock(&m_stateMutex);
    m_hardwareCode = code;
}

void SimAdapter::setVersions(const QByteArray &boot3, const QByteArray &application3)
{
    QMutexLocker lock(&m_stateMutex);
    m_bootVersion = boot3.left(3);
    m_appVersion = application3.left(3);
}

void SimAdapter::setStatusByte(quint8 status)
{
    QMutexLocker lock(&m_stateMutex);
    m_status = status;
}

quint8 SimAdapter::statusByte() const
{
    QMutexLocker lock(&m_stateMutex);
    return m_status;
}

void SimAdapter::setFaults(const Faults &faults)
{
    QMutexLocker lock(&m_stateMutex);
    m_faults = faults;
}

SimAdapter::Faults SimAdapter::faults() const
{
    QMutexLocker lock(&m_stateMutex);
    return m_faults;
}

QList<QByteArray> SimAdapter::framesReceived() const
{
    QMutexLocker lock(&m_stateMutex);
    return m_frames;
}

void SimAdapter::clearFramesReceived()
{
    QMutexLocker lock(&m_stateMutex);
    m_frames.clear();
}

QStringList SimAdapter::protocolViolations() const
{
    QMutexLocker lock(&m_stateMutex);
    return m_violations;
}

void SimAdapter::violation(const QString &text)
{
    QMutexLocker lock(&m_stateMutex);
    m_violations.append(text);
}

void SimAdapter::onClosed(int)
{
    QMutexLocker lock(&m_stateMutex);
    m_haveFirstHalf = false;
}

void SimAdapter::handleOutputReport(int, const QByteArray &report)
{
    if (report.size() != ReportSize || report[0] != 0) {
        violation(QStringLiteral("report of %1 bytes or with a report id").arg(report.size()));
        return;
    }
    const quint8 marker = quint8(report[1]);
    const int count = quint8(report[2]);
    if (marker == 0xEC) {
        if (count != 62)
            violation(QStringLiteral("first report announces %1 bytes").arg(count));
        QMutexLocker lock(&m_stateMutex);
        m_firstHalf = report.mid(3, 62);
        m_haveFirstHalf = true;
        return;
    }
    if (marker != 0xEE) {
        violation(QStringLiteral("unknown report marker %1").arg(marker, 2, 16, QLatin1Char('0')));
        return;
    }
    if (count != 10)
        violation(QStringLiteral("second report announces %1 bytes").arg(count));
    if (report.mid(13).count('\0') != report.size() - 13)
        violation(QStringLiteral("second report not zero-padded"));
    QByteArray frame;
    {
        QMutexLocker lock(&m_stateMutex);
        if (!m_haveFirstHalf) {
            m_violations.append(QStringLiteral("second report without a first"));
            return;
        }
        m_haveFirstHalf = false;
        frame = m_firstHalf + report.mid(3, 10);
        m_frames.append(frame);
    }
    const Faults f = faults();
    if (!frameCrcValid(frame)) {
        violation(QStringLiteral("request with a bad CRC"));
        if (!f.answerBadRequestCrc)
            return;
    }
    if (f.noAnswer)
        return;
    QByteArray response = answer(frame);
    if (response.isEmpty())
        return;
    if (f.answerCommand >= 0)
        response[ZBFrame::Command] = char(f.answerCommand);
    response = seal(response);
    if (f.crcLowByteFirst)
        response = response.left(ZBFrame::CrcHigh) + response.mid(ZBFrame::CrcLow, 1) + response.mid(ZBFrame::CrcHigh, 1);
    if (f.corruptCrc)
        response[ZBFrame::Payload] = char(response[ZBFrame::Payload] ^ 0x5A);

    QList<QByteArray> reports = inputReports(response);
    if (f.firstReportStarts1E)
        reports[0][0] = char(0x1E);
    reports[0].resize(qMax(0, f.firstReportLength));
    reports[1].resize(qMax(0, f.secondReportLength));
    const int delay = latencyMs();
    queueInput(reports[0], delay);
    if (!f.dropSecondReport)
        queueInput(reports[1], delay);
}

QList<QByteArray> SimAdapter::inputReports(const QByteArray &frame)
{
    QByteArray first(64, '\0'), second(64, '\0');
    first[0] = char(0xEC);
    first[1] = char(62);
    second[0] = char(0xEE);
    second[1] = char(10);
    for (int i = 0; i < 62; ++i)
        first[2 + i] = frame[i];
    for (int i = 0; i < 10; ++i)
        second[2 + i] = frame[62 + i];
    return {first, second};
}

QByteArray SimAdapter::responseFrame(const QByteArray &request) const
{
    QByteArray frame(ZBFrame::Size, '\0');
    frame[ZBFrame::Head0] = char(0x01);
    frame[ZBFrame::Head1] = char(statusByte());
    frame[ZBFrame::Head2] = char(0xFE);
    frame[ZBFrame::Command] = request[ZBFrame::Command];
    frame[ZBFrame::SubCommand] = request[ZBFrame::SubCommand];
    frame[ZBFrame::SubMode] = request[ZBFrame::SubMode];
    return frame;
}

QByteArray SimAdapter::seal(QByteArray frame) const
{
    return ZBProtocol::packFrame(frame.left(ZBFrame::CrcHigh), frame.mid(ZBFrame::Payload, ZBFrame::PayloadSize));
}

QByteArray SimAdapter::answer(const QByteArray &request)
{
    QByteArray frame = responseFrame(request);
    const quint8 cmd = quint8(request[ZBFrame::Command]);
    if (cmd == CmdDeviceInfo) {
        QMutexLocker lock(&m_stateMutex);
        const QByteArray name = m_deviceName.toUtf8().left(31);
        for (int i = 0; i < name.size(); ++i)
            frame[6 + i] = name[i];
        frame[54] = char(m_hardwareCode & 0xFF);
        frame[55] = char(m_hardwareCode >> 8);
        for (int i = 0; i < 3; ++i) {
            frame[57 + i] = (i < m_bootVersion.size() ? m_bootVersion[i] : char(0));
            frame[61 + i] = (i < m_appVersion.size() ? m_appVersion[i] : char(0));
        }
    }
    // Every other command is acknowledged with its echo and the status byte.
    return frame;
}
