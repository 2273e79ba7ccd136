#pragma once
#include "adapter/AdapterBatchTypes.h"
#include "adapter/AdapterTypes.h"
#include "comm/CommStatus.h"
#include "comm/Timings.h"
#include "app/PageRefresh.h"
#include "app/SlaveConfigCsv.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>

#include <functional>
#include <memory>

class Adapter;
class AdapterSession;
class CsvTransfer;
class MainProductView;
class QGraphicsScene;
class QGraphicsView;
class QThread;
class Slave;
class SlaveMainWindow;

// The controller of one adapter tab (GUI thread): creates the tab's adapter and its worker
// thread, turns the adapter's messages into what the user sees, and carries out the tab's
// requests. It owns its page; the adapter and the thread are deleted when the thread finishes.
// The tab widget deletes the pages it holds when it goes, so the page is held by a guarded
// pointer and every use of it is tested first.
class AdapterManage : public QObject
{
    Q_OBJECT
public:
    AdapterManage(MainProductView *page, QObject *parent);
    ~AdapterManage() override;

    // Waits of the adapters created from now on (tests shorten them).
    static void setTimingsForNewAdapters(const Timings &timings);

    bool csvImportRunning = false;
    bool downloadRunning = false;
    QStringList csvPlanUuids;
    QByteArray selectedUuid;
    int tabIndex = -1;
    int staticAdapter = 0;
    Adapter *adapter = nullptr;
    QPointer<MainProductView> page;
    QThread *thread = nullptr;
    bool refreshPending = false;

    void onCreaterAdapter(int vid, int pid, QString mac, QString name, bool byteAlignment);
    void onStaticCreaterAdapter(bool byteAlignment);
    void showSlave(int index, int sid, QByteArray uuid);
    void showSlavePage();
    void showAdapterOverview();
    void updateSlave(int mode);
    void setForceMode(bool on);
    bool isForceMode() const;
    bool isLocalConfig() const;
    void setUpgradeMode(bool on);
    void saveAdapterConfig();
    void downloadConfig();
    void autoAssignAddress();
    void exportCsv(bool withUid);
    void importCsv();
    void removeAdapter(int index);
    void release();
    void stopAdapter();
    void matchAdapterConfig(int index, int type, QString name);
    // Counts as pending work of the adapter from now until body has run in its queue; false (and
    // nothing pending) when the queue refused it.
    static bool enqueueExternalTask(Adapter *adapter, std::function<void()> body);

    // Requests of the tab that wait for the adapter's answer, by action: the tab shows a busy
    // cursor while any waits. beginRequest is false when the same action waits already.
    bool beginRequest(const QString &action);
    void endRequest(const QString &action);
    bool isRequestWaiting(const QString &action) const;
    // The refusal of a second request while the first still waits.
    static QString requestWaitingText();

    // ---- The session as the tabs and the window ask about it (GUI thread) --------------------
    // Each answer without an adapter is the empty one and each request is dropped.
    bool hasAdapter() const { return adapter != nullptr; }
    // A USB session whose adapter is still there.
    bool isUsbSession() const { return adapter && !staticAdapter; }
    QString serialNumber() const;
    // The adapter's product name, and the name its tab shows.
    QString adapterName() const;
    QString displayName() const;
    void setDisplayName(const QString &name);
    // Calls f in the GUI thread, after the controller's own reactions, each time the adapter has
    // read its name or a module list.
    void watchAdapterName(QObject *context, std::function<void()> f);
    QList<Slave *> modules() const;
    bool hasPendingWork() const;
    void setByteAlignment(bool byteMode);
    void removeModule(const QByteArray &uuid);
    void stopPolling();
    void clearModuleAddresses();
    // The adapter variant and the process image length the loop-time estimate starts from.
    bool hVariant() const;
    int totalIoLengths() const;
    // done(ran) once every command queued so far has run; see AdapterCall::afterCommands.
    bool afterCommands(QObject *context, std::function<void(bool ran)> done);

    // What the station repair reads of its adapter before it opens.
    struct StationRepairRead
    {
        bool online = false;
        bool forced = false;
        bool upgrading = false;
        RepeatSidTaskList snapshot;
    };
    enum class RepairReadStart { Offline, Waiting, Started };
    // Reads it in the adapter's thread (at once for an adapter that lives in this one); done
    // follows in the GUI thread. Waiting while an earlier read has not come back; Offline when the
    // adapter's thread does not run or refused the read. done is called only for Started.
    RepairReadStart readStationRepair(std::function<void(bool delivered, StationRepairRead read)> done);
    // Hands the chosen tasks to the adapter, while it is still there.
    std::function<void(RepeatSidTaskList)> stationRepairApplier() const;

    // The page rebuild from a list of modules.
    void rebuildModuleViews(const QList<QPointer<Slave>> &modules, QGraphicsScene *scene, const QByteArray &map,
                            int configuring);
    void refreshInfoPanel();
    QGraphicsScene *scene() const;
    // The modules of a message that the adapter still holds; the others are not touched.
    QList<QPointer<Slave>> liveModules(const QList<Slave *> &modules) const;
    // GUI time one slice of a page rebuild may take before it lets the event loop run.
    static constexpr int RebuildSliceMs = PageRefresh::RebuildSliceMs;
    // A rebuild still has modules to add in later slices.
    bool rebuildRunning() const;
    // The body of the page (header, cards, drawing, messages); null once the page has gone.
    SlaveMainWindow *slaveMainWindow() const;
    // The page refresh this controller forwards its page names to.
    PageRefresh *pageRefresh() const { return m_refresh; }

public slots:
    void onAdapterUpdateData(adapter_message_type type, AdapterStatus status, QList<Slave *> modules, int n);
    void onErrMessage(adapter_message_type type, char err, int sid = 0, COMM_STATUS_TYPE status = USB_Success,
                      QList<Slave *> s1 = QList<Slave *>(), QList<Slave *> s2 = QList<Slave *>());
    void onOpenSerialPortFail();
    void onGetSlaveTimeout();
    void onSaveSlaveSuccess();
    void onCloseAdapter();
    void onSlaveScanStarted(int total);
    void onRepeatSidConfigStarted(int total);
    void onDownloadConfigFinished(bool success, int successCount, int totalCount, QStringList failures);
    void onCsvConfigFinished(int successCount, int failedCount, QStringList failures);
    void onRepeatSidFinished(int successCount, int failedCount, int remainingIssueCount, QStringList failures);
    void onSynAdapterConfig(int index, int type, QString name);
    void onSlaveCloseLame(QByteArray uuid = QByteArray());
    void onHoverEnterEvent(bool enter);
    void onShowSlave(QByteArray uuid = QByteArray());
    void onUpdateSlaveItem(Slave *slave);
    void onResSVG(int csv = 0);
    void onStaticCreaterSlave(int sid, QByteArray record);
    void onFileCreaterSlave(int sid);
    void onSlaveCreateView(int type, Slave *slave, int sid);

signals:
    void sigSynAdapterConfig(int index, int type, QString name);
    void sigChangeConfig();
    // A CSV file now holds the tab's modules.
    void sigCsvExported();
    // The modules a manual tab took from a file are in that file already.
    void sigCsvImported();
    void sigReadfault();
    void sig_AdapterReadAllerror(int);

private:
    PageRefresh *m_refresh;
    void startThread(bool byteAlignment);
    void wireCommon();
    void addLine(int kind, const QString &text);
    void showLoadedList(const QList<Slave *> &modules, bool intoSameDrawing = false);
    void cancelCsvPlanInAdapter();
    void onDownloadStart(bool delivered, bool csvPending, bool started, int result);
    // The overlay's share of a burst of adapter reports, drawn once when the loop turns: the last
    // found-module count, and the scan steps counted since.
    void showOverlayBurst();
    int m_discoveredCount = -1;
    int m_pendingLoadSteps = 0;
    friend class CsvTransfer;
    CsvTransfer *m_csv;
    QSet<QString> m_waiting;
};
