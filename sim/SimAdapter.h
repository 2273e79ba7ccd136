#pragma once
#include "sim/SimHidDevice.h"
#include "sim/SimHistory.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

// One module on a simulated bus, as the adapter firmware holds it.
struct SimModule
{
    QByteArray uuid = QByteArray(12, '\0');
    quint16 productCode = 0;
    quint8 status1 = 0x01; // bit 0: online
    quint8 status2 = 0;
    quint8 station = 0;
    quint16 inputWord = 0;
    quint16 outputWord = 0;
    QByteArray params = QByteArray(16, '\0');
    QString model;
    bool hasProcessData = true;
    // Bits per channel: an area covers channel field × bitSize bits of the process image.
    int bitSize = 1;
    // The module's own input bits, bit 0 at the start of its input area; cut to the area.
    QByteArray inputData;

    // The 64 bytes of the module-information reply.
    QByteArray record() const;
    static SimModule fromRecord(const QByteArray &record64);
};

// The firmware of one simulated bus adapter: takes the two output reports of a request, checks them
// the way the adapter's USB stack expects them, carries the command out on its module table and
// answers with the two input reports of the response frame.
class SimAdapter : public SimHidDevice
{
public:
    explicit SimAdapter(const QString &serial = QStringLiteral("VZSIM0001"));

    // Identity reported by the device-information read.
    void setDeviceName(const QString &name);
    void setHardwareCode(quint16 code);
    void setVersions(const QByteArray &boot3, const QByteArray &application3);

    // Head byte 1 of every answer; a healthy adapter sends 0x17. Bit 0x20 is added while busy.
    void setStatusByte(quint8 status);
    quint8 statusByte() const;
    // The next `statusReads` status reads report a busy bus with these progress values (the last
    // one repeats).
    void setBusy(int statusReads, const QList<quint16> &progress = {0});
    // After a BASIC INFO save the bus reports busy for this many status reads.
    void setBusyAfterParameterSave(int statusReads);
    void setPowerAndTemperature(quint8 watts, quint8 celsius);
    void setParameters(quint8 flags, quint16 threshold);
    quint8 parameterFlags() const;
    quint16 threshold() const;
    quint8 savedParameterFlags() const;
    quint16 savedThreshold() const;
    int parameterSaves() const;

    // The module table, in scan order. Stations may repeat; UUIDs may repeat for failure tests.
    void setModules(const QList<SimModule> &modules);
    QList<SimModule> modules() const;
    void addModule(const SimModule &module);
    bool removeModule(const QByteArray &uuid);
    bool setModuleStation(const QByteArray &uuid, quint8 station);
    int indexOf(const QByteArray &uuid) const;
    // The scan never returns its end marker: it repeats the last module, or makes up new UUIDs.
    enum class EndlessScan { Off, RepeatLast, NewUuids };
    void setEndlessScan(EndlessScan mode);
    // A write by UUID to an unknown module: echoed without effect, or not answered at all.
    void setSilentOnUnknownUuid(bool silent);

    // What the firmware did, for assertions.
    bool inConfigurationMode() const;
    bool isForced() const;
    QByteArray lampUuid() const;
    QList<SimModule> savedModules() const;
    int configurationSaves() const;
    QByteArray outputImage() const;
    // The adapter-wide input image; the modules' own inputs are laid over it at their input areas.
    void setInputImage(const QByteArray &image64);
    bool setModuleInputs(const QByteArray &uuid, const QByteArray &inputData);
    // The bits of the last output image at the module's output area, bit 0 first.
    QByteArray moduleOutputs(const QByteArray &uuid) const;

    // Ways to misbehave on the wire, for every answer.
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
        int delayMs = 0;                  // extra latency of this answer
    };
    void setFaults(const Faults &faults);
    Faults faults() const;

    // A scripted deviation for requests matching (command, byte 4, byte 5); -1 matches any byte.
    // occurrence 0 applies to every match from now on, n > 0 only to the n-th match.
    struct Hook
    {
        int command = -1;
        int sub = -1;
        int mode = -1;
        int occurrence = 0;
        Faults faults;
        std::function<void(QByteArray &response)> edit; // changes the answer before it is sealed
        int matched = 0;
    };
    void addHook(const Hook &hook);
    void clearHooks();

    // Requests received as whole frames, in order, with their arrival times: the most recent
    // requestHistoryLimit() of them, so a simulator can run for days.
    struct Request
    {
        qint64 atMs;
        QByteArray frame;
    };
    static constexpr int DefaultRequestHistory = 4096;
    QList<Request> requests() const;
    QList<QByteArray> framesReceived() const;
    // Every frame received since the last clear, including those no longer kept.
    qint64 requestCount() const;
    void setRequestHistoryLimit(int frames);
    int requestHistoryLimit() const;
    void clearFramesReceived();
    QStringList protocolViolations() const;

    // The answer the firmware gives to one frame (state changes included), before wire faults.
    QByteArray answer(const QByteArray &request);

    // Cuts a response frame into the two input reports as the adapter sends them.
    static QList<QByteArray> inputReports(const QByteArray &frame);

protected:
    void handleOutputReport(int handle, const QByteArray &report) override;
    void onClosed(int handle) override;

private:
    QByteArray answerLocked(const QByteArray &request, bool *silent);
    QByteArray inputImageLocked() const;
    void violation(const QString &text);
    Faults faultsFor(const QByteArray &request, std::function<void(QByteArray &)> *edit);

    mutable QMutex m_stateMutex;
    QString m_deviceName = QStringLiteral("VozaVUD USB Adapter");
    quint16 m_hardwareCode = 0x0A01;
    QByteArray m_bootVersion = QByteArray::fromHex("010200");
    QByteArray m_appVersion = QByteArray::fromHex("020105");
    quint8 m_status = 0x17;
    int m_busyReads = 0;
    int m_busyIndex = 0;
    QList<quint16> m_busyProgress;
    int m_busyAfterSave = 0;
    quint8 m_power = 24, m_temperature = 35;
    quint8 m_flags = 0;
    quint16 m_threshold = 0;
    quint8 m_savedFlags = 0;
    quint16 m_savedThreshold = 0;
    int m_parameterSaves = 0;
    QList<SimModule> m_modules;
    QList<SimModule> m_savedModules;
    int m_configSaves = 0;
    int m_scanCursor = 0;
    quint32 m_inventedUuids = 0;
    EndlessScan m_endless = EndlessScan::Off;
    bool m_silentOnUnknownUuid = false;
    bool m_configMode = false;
    bool m_forced = false;
    QByteArray m_lampUuid;
    QByteArray m_outputs = QByteArray(64, '\0');
    QByteArray m_inputs = QByteArray(64, '\0');
    int m_processDataCursor = 0;
    Faults m_faults;
    QList<Hook> m_hooks;
    QByteArray m_firstHalf;
    bool m_haveFirstHalf = false;
    SimHistory<Request> m_requests{DefaultRequestHistory};
    QStringList m_violations;
};
