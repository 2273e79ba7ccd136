/*
 * Implements the AdapterPage and TopologyDrawing interfaces with standard widgets and simple
 * shapes. The controller's calls enter through the overrides, and the plain accessors and the two
 * public counters let a test see what arrived. The page is a QObject apart from the widget it
 * shows, which widget() hands out for placing in a window.
 */
#pragma once
// Plain stand-ins for the windows that the adapter page and the drawing will be, around the real
// message list and memory map:
// they show what the controller sends them with standard widgets, so the shell runs and can be
// tested end to end before those windows exist.
#include "app/AdapterPage.h"
#include "app/TopologyDrawing.h"

#include <QList>
#include <QPointer>
#include <QStringList>

class QGraphicsView;
class QLabel;
class MessageWidget;
class SlaveItemView;
class SlaveInfoView;
class QStackedWidget;
class QTableWidget;

class StandInPage : public AdapterPage
{
    Q_OBJECT
public:
    StandInPage();
    ~StandInPage() override;

    QWidget *widget() const override;
    void setIndex(int index) override { m_index = index; }
    void setStackedPage(int page) override;
    void setAdapterStatus(const AdapterStatus &status) override;
    void setForceState(bool forced) override;
    void setCommunicationLost() override;
    void clearAll() override;
    void clearSlaveList() override;
    void addSlaveItem(int row, Slave *slave, Adapter *adapter, int configuring) override;
    void updateSlaveItem(Slave *slave) override;
    void setSlaveConfiguring(const QByteArray &uuid, bool on) override;
    void restoreSlaveItemState(const QByteArray &uuid) override;
    void showSlaveInfo(Slave *slave, int tabIndex, int manual) override;
    void showAdapterInfo(Adapter *adapter) override;
    void clearInfoView() override;
    void addMessage(int kind, const QString &text) override;
    void showSwapMemoryView(const QByteArray &map, int addressUnit) override;
    void showSlaveSwapMemory(const QByteArray &mapWithoutModule, const QByteArray &fullMap, Slave *slave) override;
    QGraphicsView *topologyView() const override;
    void repaint() override;

    // What tests read back.
    int index() const { return m_index; }
    int stackedPage() const;
    int cardCount() const { return m_cards.size(); }
    // Returns a copy of the list; an entry turns null when its Slave is destroyed, so check each
    // before use.
    QList<QPointer<Slave>> cards() const { return m_cards; }
    SlaveItemView *card(int row) const;
    QStringList messages() const { return m_lines; }
    MessageWidget *messageWidget() const { return m_messages; }
    bool configuring(const QByteArray &uuid) const;
    QString headerText() const;
    // What the detail view shows: its tab titles.
    QString infoText() const;
    SlaveInfoView *infoView() const { return m_info; }
    // Counts clearAll() calls alone; a direct clearSlaveList() or clearInfoView() does not raise
    // it.
    int clearAllCount = 0;
    int memoryPaints = 0;

private:
    void paintCard(int row);
    // Root of the widget tree. The raw widget pointers below point into that tree and dangle once
    // it is deleted.
    QPointer<QWidget> m_widget;
    QStackedWidget *m_stack = nullptr;
    QLabel *m_header = nullptr;
    QTableWidget *m_table = nullptr;
    QGraphicsView *m_view = nullptr;
    MessageWidget *m_messages = nullptr;
    SlaveInfoView *m_info = nullptr;
    // This list, m_cardUuids and m_configuring share one index, the table row, and must grow and
    // empty together.
    QList<QPointer<Slave>> m_cards;
    QList<QByteArray> m_cardUuids;
    QList<bool> m_configuring;
    // Texts passed to addMessage(), without their kind; clearAll() leaves them in place.
    QStringList m_lines;
    // Sent with each card click to say which tab it came from; -1 until setIndex() is called.
    int m_index = -1;
};

class StandInDrawing : public TopologyDrawing
{
    Q_OBJECT
public:
    StandInDrawing();
    QGraphicsScene *createAdapterScene(int usage) override;
    void drawAdapter(QGraphicsScene *scene, int usage) override;
    void clearScene(QGraphicsScene *scene) override;
    void addSvgItem(const QString &path, QGraphicsScene *scene, int x, int y) override;
    void addSlave(QGraphicsScene *scene, const QString &svgPath, int position, int station, Slave *slave,
                  const QByteArray &occupancy) override;
};
