#pragma once
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTabWidget>

#include <utility>

#include "app/AdapterManage.h"
#include "app/trees/ProjectTreeHost.h"

class MainProductView;
class Slave;

// The adapter tabs: one per open adapter, USB or manual, each with its controller. The index of a
// tab is the same number in the tab bar, in the controller list and in the project tree's rows,
// through creation and removal alike; every per-adapter operation of the window and the tree
// takes that index and ignores one without a tab.
class TabWidget : public QTabWidget, public ProjectTreeHost
{
    Q_OBJECT
public:
    // Bound of the wait for a forced adapter to leave force mode before it is closed.
    static constexpr int LeaveForceTimeoutMs = 20000;

    explicit TabWidget(QWidget *parent = nullptr);
    ~TabWidget() override;

    bool byteAlignment = false;

    const QList<AdapterManage *> &controllers() const { return m_adapters; }
    AdapterManage *controller(int index) const;

    void removeAdapter(int index);
    void releaseAdapters();

    bool isAdapterForced(int index) const override;
    bool isUsbAdapter(int index) const;
    // Any tab of a USB session, whatever its adapter's name or state.
    bool hasUsbSession() const;
    int isStaticAdapter(int index) const override;
    bool isLocalConfig(int index) const override;
    int adapterCount() const override { return m_adapters.size(); }
    void getAdapterSlave(int index, int mode);
    void exportCsv(int index, bool withUid);
    void importCsv(int index);
    void removeStaticSlave(int index, const QString &uuidText);
    void removeStaticSlave(int index, const QByteArray &uuid);
    void autoAssignAddress(int index);
    void setForceMode(int index, bool on);
    void saveAdapterConfig(int index);
    void downloadConfig(int index);
    void setCurrentAdapter(int index);
    void matchAdapterConfig(int index, int type, int arg, QString name);
    void setByteAlignment(bool flag);
    void collectOpenAdapters(QMap<QString, QString> &open) const;
    // Leaves force mode on these tabs, all at once, and waits, bounded, until each adapter has run
    // the command; false when one did not confirm in time (a warning is logged).
    bool leaveForceModes(const QList<int> &indexes, int timeoutMs = LeaveForceTimeoutMs);
    // Before a USB adapter is closed: stops its polling, lets the commands queued or running on it
    // end (an entry into force mode among them), then leaves force mode when the adapter is
    // forced. Bounded wait; the window keeps painting and shows the Loading overlay meanwhile.
    void settleBeforeClose(int index, int timeoutMs = LeaveForceTimeoutMs);
    // The same for every tab at once, before the program closes: every tab stops polling first,
    // then all settle in parallel within one bound.
    void settleAllBeforeClose(int timeoutMs = LeaveForceTimeoutMs);
    void autoSetAdapterDI(int index);
    void openCreateSlaveDialog(int index);
    void openLoopTimeDialog(int index);
    void reloadAdapter(int index);
    QStringList openSerialNumbers() const;
    // A manual tab holding modules that are in no CSV file: neither exported from it nor imported.
    bool hasUnexportedModules(int index) const;
    // Sets each tab's text and its tree row to the adapter's name, followed by its serial number
    // where two tabs would otherwise read the same.
    void relabel();

public slots:
    void onCreateAdapterSlaveView(QString title, int vid, int pid, QString name);
    void onStaticCreaterAdapter();
    void onCreateView(int flag);
    void showSlave(int index, int sid, QByteArray mac = "--");
    void onSlaveCreateView(int type, Slave *slave, int sid);
    void onSetAdapterUpgrade(bool on);

signals:
    void sigChangeConfig();
    // The current tab changed, or a removal ended; tab bar, controller list and tree agree on index.
    void currentAdapterChanged(int index);

private:
    void keepHiddenPagesQuiet(int current);
    // A request or a question for the controller of a tab; nothing, or the empty answer, for an
    // index without a tab.
    template <typename... Params, typename... Args>
    void forward(int index, void (AdapterManage::*request)(Params...), Args &&...args)
    {
        if (AdapterManage *c = controller(index))
            (c->*request)(std::forward<Args>(args)...);
    }
    template <typename Answer> Answer ask(int index, Answer (AdapterManage::*question)() const) const
    {
        const AdapterManage *c = controller(index);
        return c ? (c->*question)() : Answer();
    }
    AdapterManage *createTab(const QString &title);
    void prepareSparePage();
    // A page not yet given to a tab: the one kept ready, or a new one.
    MainProductView *takePage();
    bool settleTabs(const QList<int> &indexes, int timeoutMs, bool leaveOnly);
    void openStationRepair(AdapterManage *c, bool delivered, const AdapterManage::StationRepairRead &read);
    void renumber();
    // Adds the modules the tab now holds to those known to be in a CSV file.
    void markInFile(AdapterManage *c);
    QList<AdapterManage *> m_adapters;
    // Per tab: its adapter's name as last seen and its serial number, kept for after the adapter ends.
    struct Label
    {
        QString name;
        QString serial;
    };
    QHash<const AdapterManage *, Label> m_labels;
    QHash<const AdapterManage *, QSet<QByteArray>> m_inFile;
    bool m_removing = false;
    QPointer<MainProductView> m_sparePage;
};
