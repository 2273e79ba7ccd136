#pragma once
#include "sim/SimHidDevice.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

// The firmware of one simulated bus adapter: takes the two output reports of a request, checks them
// the way the real adapter's USB stack expects them, and answers with the two input reports of the
// response frame. The command set grows with what the program sends.
class SimAdapter : public SimHidDevice
{
public:
    explicit SimAdapter(const QString &serial = QStringLiteral("VZSIM0001"));

    // Identity reported by the device-information read.
    void setDeviceName(const QString &name);
    void setHardwareCode(quint16 code);
    void setVersions(const QByteArray &boot3, const QByteArray &application3);

    // Head byte 1 of every answer; a healthy adapter sends 0x17. Bit 0x20 marks a busy bus.
    void setStatusByte(quint8 status);
    quint8 statusByte() const;

    // Ways to misbehave on the wire.
    struct Faults
    {
        bool noAnswer = false;            // swallow requests
        bool dropSecondReport = false;    // answer with report 1 only
        int firstReportLength = 64;       // bytes of input report 1
        bool firstReportStarts1E = false; // report 1 begins with 0x1E
        int secondReportLength = 64;      // bytes of input report 2
        bool corruptCrc = false;          // flip a payload byte after the CRC
        bool crcLowByteFirst = false;     // store the CRC in Modbus RTU order
        int answerCommand = -1;           // >= 0: byte 3 of every answer
        bool answerBadRequestCrc = false; // by default a request with a bad CRC gets no answer
    };
    void setFaults(const Faults &faults);
    Faults faults() const;

    // Requests received as whole frames, in order, and anything the host got wrong on the wire.
    QList<QByteArray> framesReceived() const;
    void clearFramesReceived();
    QStringList protocolViolations() const;

    // Builds the answer to one frame; exposed for benchmarks and for tests of the firmware model.
    QByteArray answer(const QByteArray &request);

    // Cuts a response frame into the two input reports as the adapter sends them.
    static QList<QByteArray> inputReports(const QByteArray &frame);

protected:
    void handleOutputReport(int handle, const QByteArray &report) override;
    void onClosed(int handle) override;

    // A response frame with the head, the command echo and bytes 4..5 set; payload filled by the caller.
    QByteArray responseFrame(const QByteArray &request) const;
    QByteArray seal(QByteArray frame) const;

private:
    void violation(const QString &text);

    mutable QMutex m_stateMutex;
    QString m_deviceName = QStringLiteral("VozaVUD USB Adapter");
    quint16 m_hardwareCode = 0x0A01;
    QByteArray m_bootVersion = QByteArray::fromHex("010200");
    QByteArray m_appVersion = QByteArray::fromHex("020105");
    quint8 m_status = 0x17;
    Faults m_faults;
    QByteArray m_firstHalf;
    bool m_haveFirstHalf = false;
    QList<QByteArray> m_frames;
    QStringList m_violations;
};
