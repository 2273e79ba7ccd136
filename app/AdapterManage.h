#pragma once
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
class CsvTransfer;
class AdapterPage;
class QGraphicsScene;
class QGraphicsView;
class QThread;
class Slave;

// The controller of one adapter tab (GUI thread): creates the tab's adapter and its worker
// thread, turns the adapter's messages into what the user sees, and carries out the tab's
// requests. It owns its page; the adapter and the thread are deleted when the thread finishes.
class AdapterManage : public QObject
{
    Q_OBJECT
public:
    AdapterManage(AdapterPage *page, QObject *parent);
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
    AdapterPage *page = nullptr;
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
    void showLoadedList(const QList<Slave *> &modules);
    void cancelCsvPlanInAdapter();
    void onDownloadStart(bool delivered, bool csvPending, bool started, int result);
    friend class CsvTransfer;
    CsvTransfer *m_csv;
    QSet<QString> m_waiting;
};
