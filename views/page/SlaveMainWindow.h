#pragma once
#include "adapter/AdapterTypes.h"
#include "model/Slave.h"

#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

class Adapter;
class BatchConfigDialog;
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

    void setIndex(int index) { m_tabIndex = index; }
    int tabIndex() const { return m_tabIndex; }

    // A card in `row` for the module; `configured` non-zero paints it as configured.
    void addSlaveItem(int row, int sid, const QString &name, const SlaveStatusWords &words, Slave *module,
                      Adapter *adapter, int configured);
    void clearAll();
    void clearSlaveList();
    SlaveItemView *findSlaveItemView(Slave *module) const;
    void updateSlaveItem(Slave *module);
    void setSlaveConfiguring(const QByteArray &uuid, bool on);
    void restoreSlaveItemState(const QByteArray &uuid);

    void setAdapterStatus(AdapterStatus status);
    void setForceState(bool forced);
    void setCommunicationLost();

    void showSlaveInfo(Slave *module, Slave::ItemGroups *groups, int unused, int staticAdapter);
    void showAdapterInfo(Adapter *adapter);
    MessageWidget *getMessageWidget() const;
    GraphicsView *getGraphicsView() const;
    SlaveInfoView *getSlaveInfoView() const;
    BatchConfigDialog *batchDialog() const;
    QList<Slave *> liveModules() const;

    // The style sheet text of an indicator: the check mark for 1, the warning for anything else.
    static QString indicatorStyle(qint32 value);

signals:
    void sigUpdatePower();
    void sigSlaveClick(int index, int row, QByteArray uuid);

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
    void dropSpareCards();
    friend class CardKeeper;

    int m_tabIndex = -1;
    Ui::SlaveMainWindow *ui;
    QPointer<QSplitter> m_listAndDetail;
    bool m_splitApplied = false;
    QList<QPointer<Slave>> m_modules;
    QPointer<BatchConfigDialog> m_batchDialog;
    // Cards of the rows removed by the last clear, kept hidden in the list's viewport until the
    // rebuild that follows has taken the ones whose module is still there.
    QList<QPointer<SlaveItemView>> m_spareCards;
};
