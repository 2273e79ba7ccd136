#pragma once
#include "adapter/AdapterBatchTypes.h"
#include "adapter/AdapterSession.h"
#include "adapter/AdapterTypes.h"
#include "model/ModuleRecords.h"
#include "comm/CommStatus.h"
#include "comm/Timings.h"

#include <QAtomicInt>
#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QSharedPointer>
#include <QSet>
#include <QString>

#include <atomic>
#include <mutex>
#include <deque>
#include <functional>
#include <memory>

class QTimer;
class Slave;
class UsbDevice;

// The bus master of one adapter tab, living in a worker thread of its own. Every user operation runs
// through its command queue, every periodic activity through its polling scheduler, and everything
// it has to report leaves by queued signals.
class Adapter : public QObject, public AdapterSession
{
    Q_OBJECT
public:
    struct UserCommand
    {
        std::function<void()> body;
        QPointer<QObject> sender;
    };
    using UsbDeviceFactory = std::function<UsbDevice *()>;

    explicit Adapter(QObject *parent = nullptr);
    ~Adapter() override;

    // Set before the thread starts.
    void setTimings(const Timings &timings) { m_timings = timings; }
    const Timings &timings() const { return m_timings; }
    // Tests put a scripted link in place of the HID connection.
    void setUsbDeviceFactory(UsbDeviceFactory factory) { m_usbDeviceFactory = std::move(factory); }

    // Request functions: callable from any thread.
    void openUsb(int vid, int pid, const QString &serial, const QString &name);
    void requestLoadingLocalInfo();
    void requestUpdateSlave(int i);
    void requestClearAbnormal();
    void requestForceMode(bool on);
    void requestRecordWorkStatus();
    void requestSaveAdapterConfig();
    void requestDelete();
    void beginExternalTask();
    void endExternalTask();
    bool hasPendingWork() const;
    bool requestBasicInfoSet(int value, qulonglong requestId, quint8 flags, quint16 threshold) override;
    void requestStopPolling();

    // Command queue.
    template <typename Sender, typename Receiver, typename... Args>
    void connectUserCommand(Sender *sender, void (Sender::*signal)(Args...), void (Receiver::*slot)(Args...));
    bool enqueueUserCommand(std::function<void()> body, QObject *sender);
    QObject *currentCommandSender() const;
    // Work of the window posted to this adapter's thread as a plain event, outside the command
    // queue: a refresh round under way gives way to it between two station reads, as it does to a
    // command. Any thread; every call of the first is matched by one of the second, made when the
    // work starts (or at once when it could not be posted).
    void noteRequestWaiting();
    void noteRequestTaken();

    // Timers (any thread).
    void startPollTimer(int ms);
    void startIoTimer(int ms);
    void stopPollTimer();
    void stopIoTimer();

    // The session's face for the views.
    QObject *sessionObject() override { return this; }
    QMetaObject::Connection watchLampOff(QObject *context, std::function<void(QString)> handler,
                                         Qt::ConnectionType type) override;
    QMetaObject::Connection watchBasicInfoSet(QObject *context,
                                              std::function<void(qulonglong, bool, bool, QString)> handler,
                                              Qt::ConnectionType type) override;

    // State read from other threads.
    bool isOnline() const { return m_online.load() != 0; }
    bool isForced() const { return status().force != 0; }

    // ---- Is the bus free? ---------------------------------------------------------------------
    // One named answer to each question, asked by the engine and by a view that enables a menu
    // alike (any thread).
    // A module reset is open, or its token is taken.
    bool isResetRunning() const;
    // A command's exchanges or a module reset hold the bus right now.
    bool isBusTaken() const;
    // A user command runs or waits; polling stays suspended until the queue is empty.
    bool isCommandActive() const;
    // The module list may be read from the bus: nothing holds it, no upgrade runs, no CSV plan is
    // kept against the list as it stands.
    bool canReadSlaveList() const;
    // The modules' configuration is being changed: the bus is taken, a CSV plan is present, or a
    // parameter change or a BASIC INFO apply runs.
    bool isConfigurationBusy() const;
    bool isClosing() const { return m_closing.load() != 0; }
    int pendingCommandCount() const { return m_pendingCommands.load(); }
    quint64 pollingGeneration() const { return m_pollingGeneration.load(); }
    AdapterStatus status() const;
    QString displayName() const override;
    void setDisplayName(const QString &name);
    QString serialNumber() const;
    QString name() const;
    QList<AdapterParam> params() const override;
    quint8 basicInfoFlags() const override { return m_basicInfoFlags.load(); }
    quint16 basicInfoThreshold() const override { return m_basicInfoThreshold.load(); }
    bool hVariant() const { return m_hVariant.load(); }
    int saveState() const { return m_saveState.load(); }
    bool isManualAdapter() const override { return m_staticAdapter.load() != 0; }
    void setStaticAdapter(bool on) { m_staticAdapter = on ? 1 : 0; }
    bool isUpgrading() const { return m_upgrading.load(); }
    void setUpgrading(bool on) { m_upgrading = on; }
    int hidInitState() const { return m_hidInitState; }
    quint64 configWriteCounter() const { return m_configWriteCounter.load(); }
    quint64 savedWriteCounter() const { return m_savedWriteCounter.load(); }
    QSharedPointer<QAtomicInt> resetBusyToken() const { return m_resetBusyToken; }
    QSharedPointer<QAtomicInt> paramBusyToken() const { return m_paramBusyToken; }
    QByteArray outputImage() const;
    // Adapter thread only.
    bool isPollTimerActive() const;
    bool isIoTimerActive() const;
    QList<Slave *> slaveList() const;

    // Decoding and naming (adapter thread).
    void decodeAdapterStatus(int statusByte);
    void setDeviceName(const QByteArray &raw);

    // HID initialisation decision for one probe result, without side effects; exposed for tests.
    struct ProbeDecision
    {
        int state;    // 3 retry, 4 ready, 5 failed
        int reason;   // stop reason when failed
        qint64 nextStepMs;
    };
    static ProbeDecision decideProbe(int status, int responseSize, int responseCommand, qint64 elapsedMs,
                                     int attemptsAfter, const Timings &timings);

    // Counted sending step of every configuration-writing frame.
    COMM_STATUS_TYPE sendConfigFrame(const QByteArray &frame, QByteArray &response);
    // Exchange of the adapter thread: status 28 clears online for every caller alike.
    COMM_STATUS_TYPE exchange(const QByteArray &frame, QByteArray &response, int readTimeoutMs);
    bool waitBusIdle(QByteArray &response, int &status);
    int usbStatusCheck();
    void markAllSlavesOffline();
    void clearSlave();

    // Manual adapter modules (GUI thread).
    Slave *createStaticSlave(int sid, const QByteArray &record);
    void removeSlaveByUuid(const QByteArray &uuid);

    // Occupancy of the process images and lookups (any thread).
    void setByteAlignment(bool byteMode);
    int alignment() const { return m_alignment.load(); }
    QByteArray ioOccupancyMap(int excludeSid = 0) const;
    QByteArray ioOccupancyMapExcept(const Slave *exclude) const;
    int totalIoLengths() const;
    void requiredIoCapacity(quint16 *input, quint16 *output) const;
    Slave *findSlaveByUuid(const QByteArray &uuid) const;
    Slave *findSlaveBySid(int sid) const;
    void markDuplicateStations();
    // Modules taken off the list stay alive until the controller has rebuilt its views from the
    // list that replaced them; it says so here (or the next clear or the close frees them).
    Q_INVOKABLE void releaseRetiredSlaves();

signals:
    void sigClean();
    void sigAdapterNameReady(QString displayName);
    void sigSetAdapterCmd(int mode, int value, qulonglong requestId, quint8 flags, quint16 threshold);
    void sigAdapterBasicConfigFinished(qulonglong requestId, bool success, bool uncertain, QString message);
    void sigOFFLamp(QString uuid);
    void sigLoadingLocalInfo();
    void sigGetSlaveTimeout();
    void sigClearAbnormal();
    void sigSerialPortOff();
    void sigUpdateSlave(int i);
    void sigSetFource(bool on);
    void sigRecordWorkStatus();
    void sigSaveAdapterConfig();
    void sigSetSerialPort(int vid, int pid, QString mac);
    void sigSlaveLoadingFinished(adapter_message_type type, AdapterStatus fource,
                                 QList<Slave *> list = QList<Slave *>(), int status = 0);
    void sigErrMessage(adapter_message_type type, char err, int sid = 0, COMM_STATUS_TYPE status = USB_Success,
                       QList<Slave *> a = QList<Slave *>(), QList<Slave *> b = QList<Slave *>());
    void sigStopLighting();
    void sigUpdateSlaveItem(Slave *slave);
    void sigShareChannel(QByteArray values, int station);
    void sigReadChannel(int sid, int share, int channel);
    void sigSlaveScanStarted(int total);

public slots:
    void onDeleteAdapter();
    void onUsbDeviceStateChanged(int state, int code);
    void onSetUsbInfo(int vid, int pid, QString mac);
    void onClearAbnormal();
    void onRecordWorkStatus();
    void onSaveWorkStatus();
    void onSaveAdapterConfig();
    void onSetSlaveLighting(QByteArray uuid);
    void onUpdatePower();
    void onLoadingLocalInfo();
    void onUpdateSlave(int i);
    void onOpenAllOut(bool on);
    void getAdapterInfo(int mode, int value, qulonglong requestId, quint8 flags, quint16 threshold);
    void onGetSlaveTimeout();
    void onCloseSerialPortStatus();
    void readFaultCode(COMM_STATUS_TYPE code);
    void flushPendingLighting();

protected:
    // The first read runs right after a successful initialisation; the refresh on the poll timer.
    void loadAfterHidInit();
    void readSlaveInfos(const QList<int> &stations);
    Slave *createSlaveFromInfo(int station, const QByteArray &payload);
    void scanSlaveUuids();
    Slave *createSlaveFromScan(const QByteArray &payload);
    // How far a refresh round's UUID scan may give way to user work that waits. The scan is never
    // interleaved with other frames, so giving way means abandoning it and reading it again from
    // the start: a round spends at most one whole scan's exchanges on scans it abandoned, and a scan
    // with only a few reads left finishes first, since the work then waits less than a redo costs.
    struct ScanYield
    {
        int wholeScan = 0; // exchanges of a whole scan: a read per module of the bus and the end marker
        int budget = 0;    // exchanges the round may still lose to abandoned scans
        bool gaveWay = false;
        int lost = 0; // exchanges of the scan that gave way, its start and exit frames included
    };
    // With a yield given, the scan stops before its next read when user work waits and the yield
    // allows it, and says so.
    bool rescanSlaveUuids(QSet<Slave *> *observed, ScanYield *yield = nullptr);
    void wireSlave(Slave *slave);
    // A module of the bus made from its record: wired to this adapter, not yet listed.
    Slave *makeBusSlave(const VUDOREDO &record);
    // Lists a module; the list as it then is.
    QList<Slave *> appendSlave(Slave *slave);
    void onUpdateSlaveList();
    bool refreshSlaveList();
    void reloadSlaveList(int unused);
    void rearmAfterRefresh();
    void linkLostDuringRefresh(COMM_STATUS_TYPE status);
    virtual void onReadInputData();
    // The two halves of getAdapterInfo: the BASIC INFO read, and the write and save of a request.
    void readBasicInfo();
    void writeBasicInfo(int value, qulonglong requestId, quint8 flags, quint16 threshold);

    bool runAsUserCommand(std::function<void()> self);
    void runNextUserCommand();
    void finishUserCommand();
    void suspendPolling();
    // The periodic timer of the adapter's mode: the process-data cycle while forced, else the refresh.
    void restartCycleTimer();
    // Starts again the timers that were running, at the periods they had.
    void restartTimers(bool poll, int pollPeriodMs, bool io, int ioPeriodMs);
    void stopTimer(QTimer *Adapter::*timer);
    // The module that sent the running command; when it is gone the token it took is freed.
    Slave *senderSlaveOrRelease(const QSharedPointer<QAtomicInt> &token);
    void schedulePolling(int kind, std::function<void()> task);
    void runPollingTask(int kind, std::function<void()> task);
    bool canPoll(int kind) const;
    // A list read in progress must stop: the bus was taken, a CSV plan arrived, the tab closes, or
    // polling was stopped for good.
    bool listReadInterrupted() const;
    void sendLighting(const QByteArray &uuid);

    void startHidInit(bool explicitTarget, int vid, int pid, const QString &serial);
    void scheduleHidInitStep();
    void hidInitStep(quint64 id);
    void stopHidInit(int reason);
    void abandonHidInit();
    void stopTimers();
    void emitStatusUpdate(const QList<Slave *> &list = QList<Slave *>(), int number = 0);
    void setStatus(const std::function<void(AdapterStatus &)> &change);
    bool deviceUsable() const;

    // ---- Seams ---------------------------------------------------------------------------------
    Timings m_timings;
    UsbDeviceFactory m_usbDeviceFactory;

    // ---- Module list (standard mutexes: the thread sanitizer sees their ordering, not Qt's) ---
    mutable std::mutex m_listMutex;
    QList<Slave *> m_slaves;
    QList<Slave *> m_retired; // guarded by m_listMutex
    std::atomic<int> m_alignment{1};
    bool m_listChanged = false;
    std::atomic<int> m_reportedSlaveCount{0};
    std::atomic<int> m_zeroCountDeferrals{0};

    // ---- What the views read: texts, status, BASIC INFO --------------------------------------
    mutable std::mutex m_stateMutex; // guards the texts, status, params and output image
    QString m_name;
    QString m_displayName;
    QString m_serialNumber;
    AdapterStatus m_status;
    QList<AdapterParam> m_params;
    std::atomic<quint8> m_basicInfoFlags{1};
    std::atomic<quint16> m_basicInfoThreshold{0};
    std::atomic<bool> m_hVariant{false};
    bool m_basicInfoLoaded = false;
    std::atomic<int> m_staticAdapter{0};

    // ---- Link: the connection, and whether the adapter answers on it ------------------------------
    UsbDevice *m_usbDevice = nullptr;
    std::atomic<int> m_online{0};
    int m_vendorId = 0; // of the adapter the tab opened
    int m_productId = 0;

    // ---- HID start-up ----------------------------------------------------------------------------
    std::atomic<int> m_hidInitState{0};
    qint64 m_nextStepMs = 0;
    int m_attempts = 0;
    QElapsedTimer m_initTimer;
    quint64 m_initId = 0;
    bool m_initStarted = false;
    bool m_explicitTarget = false;
    int m_targetVendorId = 0;
    int m_targetProductId = 0;
    QString m_targetSerial;
    QByteArray m_cachedDeviceInfo;

    // ---- Polling: the refresh timer, the process-data timer, the locate lamp --------------------
    QTimer *m_ioTimer = nullptr;
    QTimer *m_pollTimer = nullptr;
    std::atomic<int> m_stopRequested{0};
    std::atomic<quint64> m_pollingGeneration{0};
    bool m_pollingRunning = false;
    std::atomic<bool> m_pollingSuspended{false};
    bool m_pollWasActive = false;
    bool m_ioWasActive = false;
    // The periods of the timers a command stopped, to start them again as they were.
    int m_pollPeriod = 0;
    int m_ioPeriod = 0;
    // After a command: -1 the timers it stopped run again as they were; 0 or more the cycle of the
    // adapter's mode starts afresh.
    int m_restartMode = -1;
    bool m_pollWanted = false; // a poll start was refused because a command was in the way
    bool m_lightingPending = false;
    QByteArray m_lightingUuid;
    // A module asked for its lamp and the request has not been stored yet (set in the asking thread).
    std::atomic<bool> m_lampOnItsWay{false};
    // Requests of the window posted to this thread and not started yet.
    std::atomic<int> m_requestsWaiting{0};

    // ---- The periodic refresh round, kept while it gives way to user work ---------------------
    // A round stops between two station reads when a command, a request or a lamp waits, and goes
    // on from the next station afterwards; what it found so far is kept by UUID, so a module
    // replaced meanwhile is never mistaken for the one that was read. Its UUID scan may give way
    // too, within the round's ScanYield budget: the scan is then abandoned (configuration mode left
    // as on any failed scan) and redone in full after the work, without reading the stations again.
    struct RefreshRound
    {
        bool active = false; // stopped between two station reads, to be continued
        QList<int> stations;
        int next = 0;
        int total = 0;
        bool cycleOk = true;
        // Exchanges lost to scans that gave way. Once they reach a whole scan's worth the scan runs
        // to its end whatever waits, so a steady stream of commands cannot keep the round from
        // committing, and it is stretched by at most one scan.
        int scanExchangesLost = 0;
        QSet<QByteArray> seen;
        QSet<QByteArray> observed;
    };
    RefreshRound m_round;
    // A command or a request of the window waits, or a lamp request is on its way or stored: the
    // refresh gives way.
    bool userWorkWaiting() const;
    // The status read that opens a round; false when the round ends there (emptyBus: because the
    // bus was found empty, which completes it).
    bool openRefreshRound(bool *emptyBus);
    // The station reads, then the UUID scan and the commit.
    bool continueRefreshRound(bool resumed);
    void scheduleRoundResume();

    // ---- User commands -------------------------------------------------------------------------
    std::deque<UserCommand> m_commandQueue;
    std::mutex m_queueMutex;
    std::atomic<int> m_pendingCommands{0};
    std::atomic<bool> m_commandRunning{false};
    bool m_reentry = false;
    bool m_commandExecuting = false;
    QPointer<QObject> m_commandSender;
    // A command's exchange sequence holds the bus.
    std::atomic<int> m_synchronousIo{0};
    std::atomic<int> m_closing{0};
    bool m_closed = false;

    // ---- Jobs on the modules' configuration: reset, parameter change, BASIC INFO, save, upgrade,
    // download; and the unsaved-work bookkeeping ---------------------------------------------------
    QSharedPointer<QAtomicInt> m_resetBusyToken;
    QSharedPointer<QAtomicInt> m_paramBusyToken;
    std::atomic<bool> m_resetOpen{false};
    std::atomic<int> m_basicInfoBusy{0};
    std::atomic<int> m_saveState{0};
    std::atomic<bool> m_upgrading{false};
    std::atomic<bool> m_downloadRunning{false};
    std::atomic<int> m_externalTaskCount{0};
    std::atomic<quint64> m_configWriteCounter{1};
    std::atomic<quint64> m_savedWriteCounter{0};

    // ---- Force: the output image cycled while forced (under m_stateMutex) ----------------------
    QByteArray m_outputImage = QByteArray(64, '\0');
    bool m_openAllOutputs = false;

    // ---- CSV plan (the rest of its state with its operations below) ------------------------------
    std::atomic<bool> m_csvPlanPresent{false};
    bool m_csvPollTimerWasActive = false;

    // ==== Module configuration write (AdapterWrite.cpp) ========================================
public:
    // Dead-end request kept for the controller: counted and signalled, received by nothing.
    void setSlaveConfig(int sid, const QByteArray &data);
signals:
    void sigSetSlaveConfig(int sid, QByteArray data);
public slots:
    void onSetSlaveUUIDConfig(RIDURURA record, qulonglong requestId, QByteArray uuid);
    void onSetSlaveConfig(QByteArray data);
protected:
    // A written record taken by the module; configured when it has a station.
    void markWritten(Slave *slave, const RIDURURA &record);

    // ==== Module reset transaction (AdapterReset.cpp) ==========================================
public slots:
    void onCleanSlaveConfig(QByteArray payload);
    // Invoked by name, queued, once the views have shown the reset module.
    void onSlaveResetUiCommitted();
protected:
    QPointer<Slave> m_resetTarget;
    bool m_resetResume = false;

    // ==== Force mode and process-data exchange (AdapterForce.cpp) ==============================
public slots:
    void onSetFourceModel(bool on);
    void onWriteOutputData(int station);
protected:
    void enterForceMode();
    void leaveForceMode();

    // ==== Automatic address assignment (AdapterAddress.cpp) ====================================
public:
    void requestAutoSetSlaveAddr();
    void requestCleanSlaveAddr();
signals:
    void sigAutoSetSlaveAddr();
    void sigAutoSetLocalSlaveAddr();
    void sigCleanSlaveAddr();
public slots:
    void onAutoSetSlaveAddr();
    void onAutoSetLocalSlaveAddr();
    void onCleanSlaveAddr();
protected:
    bool verifySlaveUuid(Slave *slave, RIDURURA &record);
    int writeSlaveAddress(const QByteArray &payload);
    // The payload carries the module's own parameter field, read before.
    int clearSlaveAddresses(const QByteArray &payload);
    // ---- CSV batch plan ---------------------------------------------------------------------
    // Every operation runs in the adapter thread, called by blocking invocation from the
    // controller; none is a user command.
public:
    bool beginCsvPlan();
    // Both return true when the row failed; the out-texts may hold the row's values even then.
    bool addCsvPlanLine(const QString &line, QString *typeText, QString *matchedStation, int *station, bool withUid);
    bool addCsvStaticSlave(const QString &line, QString *typeText, QString *matchedStation, int *station,
                           bool withUid);
    QStringList validateCsvPlan() const;
    QList<QByteArray> csvPlanUuids() const { return m_csvPlanUuids; }
    bool isCsvPlanPresent() const { return m_csvPlanPresent; }
    bool isCsvPlanConfirmed() const { return m_csvPlanConfirmed; }
    QString confirmCsvPlan();
    void cancelCsvPlan();
    void finishCsvPlan(int successCount, const QStringList &failures, bool offline);
    QStringList csvExportLines(bool withUid) const;
signals:
    void sigCsvConfigFinished(int successCount, int failedCount, QStringList failures);
protected:
    void clearCsvPlan();
    bool m_csvPlanConfirmed = false;
    QList<QByteArray> m_csvPlanUuids;
    QMap<QByteArray, CsvPlanEntry> m_csvPlanEntries;
    QSet<int> m_csvPlanStations;
    // The module a manual row's values are checked on before a module is made for the row; kept
    // for the next row of the same description, so refused rows make no module each.
    struct CsvProbe;
    std::shared_ptr<CsvProbe> m_csvProbe;

    // ---- Configuration download -------------------------------------------------------------
public:
    // Adapter thread (blocking invocation). 0 started, 1 CSV plan not confirmed, 2 a download is
    // running, 3 link check failed, 4 overlapping addresses, 5 the adapter is in force mode.
    int startDownloadConfig();
signals:
    void sigAutoSetSlaveConfig();
    void sigDownloadConfigFinished(bool success, int successCount, int totalCount, QStringList failures);
    void sigRepeatSidConfigStarted(int total);
public slots:
    void onAutoSetSlaveConfig();
protected:
    enum DownloadSource { NoDownload, ProjectDownload, CsvDownload };
    void runProjectDownload();
    void runCsvDownload();
    // One module write by UUID; an answer that does not echo the command exactly is not a
    // confirmation (status 22).
    COMM_STATUS_TYPE writeUuidRecord(const QByteArray &uuid, const QByteArray &record22);
    void emitConfigProgress();
    // Link state, online flag and "not configured" word after a confirmed write: configured when
    // the module has a station.
    static void showWrittenState(Slave *slave);
    static void showUnlinked(Slave *slave);
    int m_downloadSource = NoDownload; // what the running download was started for

    // ---- Station-number repair --------------------------------------------------------------
public:
    RepeatSidTaskList repeatSidSnapshot() const;
    int countStationIssues() const;
    static QString repeatSidTaskText(const RepeatSidTask &task);
signals:
    void sigRepeatSidFinished(int successCount, int failedCount, int remainingIssueCount, QStringList failures);
public slots:
    void onSetRepeatSid(RepeatSidTaskList tasks);
protected:
    bool m_uuidScanUnfinished = false; // the last scan of a re-read ended without its end marker

    // ---- Applying user defaults -------------------------------------------------------------
signals:
    void sigUserDefaultsApplied(qulonglong batchId, int successCount, QStringList failures);
public slots:
    void onApplyUserDefaults(QString libraryId, QString moduleIdent, QString signature, QByteArray patch,
                             QByteArray mask, qulonglong batchId);
protected:
    void reportUserDefaultsApplied(qulonglong batchId, int successCount, QStringList failures);
    bool reidentifyAdapter();
    bool exchangeFrame(const QByteArray &frame, QByteArray &response);
    bool scanUuidsForDefaults(QMap<QByteArray, QByteArray> &records, QString &error);
    void applyBasicInfoRecord(Slave *slave, const QByteArray &record);
};

template <typename Sender, typename Receiver, typename... Args>
void Adapter::connectUserCommand(Sender *sender, void (Sender::*signal)(Args...), void (Receiver::*slot)(Args...))
{
    static_assert(std::is_base_of<Adapter, Receiver>::value, "commands run on an adapter");
    QPointer<QObject> guard(sender);
    Receiver *self = static_cast<Receiver *>(this);
    connect(
        sender, signal, this,
        [this, self, guard, slot](Args... args) {
            enqueueUserCommand([self, slot, args...]() { (self->*slot)(args...); }, guard.data());
        },
        Qt::DirectConnection);
}
