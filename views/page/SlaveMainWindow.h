#pragma once
#include "adapter/AdapterSession.h"
#include "comm/AdapterStatus.h"
#include "model/Slave.h"

#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <utility>

class GraphicsView;
class MessageWidget;
class SlaveInfoView;
class SlaveItemView;
class QSplitter;

namespace Ui {
class SlaveMainWindow;
}

// The body of one adapter tab: the status header, the module list of cards and the drawing on two
// tabs, the module detail view and the message list. It shows what the tab's controller pushes
// into it and reports presses; it never talks to the bus.
class SlaveMainWindow : public QWidget
{
    Q_OBJECT
public:
    // Pixels the list moves sideways per wheel line with Shift held.
    static constexpr int kSidewaysWheelStep = 20;
    // The detail pane's share of the list and detail row when the page is first shown.
    static constexpr int kDetailSharePercent = 45;

    explicit SlaveMainWindow(QWidget *parent = nullptr);
    ~SlaveMainWindow() override;

    // The tab position the page's presses report; follows every renumbering of the tabs.
    void setIndex(int index);
    int tabIndex() const { return m_tabIndex; }

    // The module's card in `row`; `configured` non-zero paints it as configured. The card already
    // showing the module (the same object, or one with its UUID) at `row` or below is kept and
    // painted again in place; only a module without one gets a new card.
    void addSlaveItem(int row, int sid, const QString &name, const SlaveStatusWords &words, Slave *module,
                      AdapterSession *adapter, int configured);
    // A list refresh compares the list with the cards shown: begin drops the cards of modules that
    // are not in `modules`, the rows then come one addSlaveItem at a time, and end removes what is
    // left below the last row and the spare cards of an earlier clear.
    void beginSlaveList(const QList<Slave *> &modules);
    void endSlaveList(int rows);
    // Cards made since the page was built (the rebuild's measure of what it recreated).
    int cardsCreated() const { return m_cardsCreated; }
    void clearAll();
    void clearSlaveList();
    SlaveItemView *findSlaveItemView(Slave *module) const;
    void updateSlaveItem(Slave *module);
    void setSlaveConfiguring(const QByteArray &uuid, bool on);
    void restoreSlaveItemState(const QByteArray &uuid);

    // Every message of the adapter carries its status; the header repaints only when it changed.
    void setAdapterStatus(AdapterStatus status);
    // The status the header shows (a default one before the first).
    AdapterStatus adapterStatus() const { return m_status; }
    void setForceState(bool forced);
    void setCommunicationLost();
    // A manual adapter has no bus: its header shows how many modules the list holds and none of
    // the bus state, power or temperature, which nothing measures for it.
    void setManualAdapter(bool manual);
    bool isManualAdapter() const { return m_manual; }

    void showSlaveInfo(Slave *module, Slave::ItemGroups *groups, int unused, int staticAdapter);
    void showAdapterInfo(AdapterSession *adapter);
    MessageWidget *getMessageWidget() const;
    GraphicsView *getGraphicsView() const;
    SlaveInfoView *getSlaveInfoView() const;
    // The batch download dialog comes from the page's owner, which knows the dialogs; without a
    // factory the page offers none.
    using BatchDialogFactory = std::function<QWidget *(Slave *reference, const QList<Slave *> &modules, QWidget *parent)>;
    void setBatchDialogFactory(BatchDialogFactory factory) { m_batchFactory = std::move(factory); }
    QWidget *batchDialog() const;
    QList<Slave *> liveModules() const;

    // The style sheet text of an indicator: the check mark for 1, the warning for anything else.
    static QString indicatorStyle(qint32 value);

signals:
    void sigUpdatePower();
    void sigSlaveClick(int index, int row, QByteArray uuid);
    // A request for a module's own view, which the tabs hand to the controller of the current tab.
    void sigSlaveCreateView(int type, Slave *slave, int sid);

public slots:
    void openBatchConfigDialog(Slave *reference);
    void on_pushButton_clicked();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    SlaveItemView *cardAt(int row) const;
    SlaveItemView *findByUuid(const QByteArray &uuid) const;
    void removeAllRows();
    SlaveItemView *takeSpareCard(Slave *module);
    SlaveItemView *takeCardBelow(int row, Slave *module);
    SlaveItemView *newCard();
    void removeRows(int from);
    void scheduleSpareDrop();
    void dropSpareCards();
    void showManualCount();
    void setHeaderColour(const QString &styleSheet);
    friend class CardKeeper;

    int m_tabIndex = -1;
    bool m_manual = false;
    Ui::SlaveMainWindow *ui;
    QPointer<QSplitter> m_listAndDetail;
    bool m_splitApplied = false;
    QList<QPointer<Slave>> m_modules;
    BatchDialogFactory m_batchFactory;
    QPointer<QWidget> m_batchDialog;
    // Cards of the rows removed by the last clear, kept hidden in the list's viewport until the
    // rebuild that follows has taken the ones whose module is still there.
    QList<QPointer<SlaveItemView>> m_spareCards;
    // A list refresh runs between begin and end; spare cards wait for its end.
    bool m_listRefreshing = false;
    // The card being moved to another row, which the list must not release.
    SlaveItemView *m_movingCard = nullptr;
    int m_cardsCreated = 0;
    QByteArray m_detailUuid;
    quint64 m_detailGeneration = 0;
    AdapterStatus m_status;
    bool m_statusShown = false;
};
