#pragma once
#include "views/page/AdapterPage.h"

#include <QPointer>
#include <QStringList>

class MainProductView;
class SlaveInfoView;
class SlaveMainWindow;

// The tab page of the program: the adapter page (status header, module cards, drawing, detail
// view, message list and memory map) as the session controller drives it. It also keeps the
// lines it was given and the last status, which the tests read back.
class ProductPage : public AdapterPage
{
    Q_OBJECT
public:
    ProductPage();
    ~ProductPage() override;

    QWidget *widget() const override;
    void setIndex(int index) override;
    void setStackedPage(int page) override;
    void setAdapterStatus(const AdapterStatus &status) override;
    void setForceState(bool forced) override;
    void setCommunicationLost() override;
    void setManualAdapter(bool manual) override;
    void clearAll() override;
    void clearSlaveList() override;
    void beginSlaveList(const QList<Slave *> &modules) override;
    void addSlaveItem(int row, Slave *slave, AdapterSession *adapter, int configuring) override;
    void endSlaveList(int rows) override;
    void updateSlaveItem(Slave *slave) override;
    void setSlaveConfiguring(const QByteArray &uuid, bool on) override;
    void restoreSlaveItemState(const QByteArray &uuid) override;
    void showSlaveInfo(Slave *slave, int tabIndex, int manual) override;
    void showAdapterInfo(AdapterSession *adapter) override;
    void clearInfoView() override;
    void addMessage(int kind, const QString &text) override;
    void showSwapMemoryView(const QByteArray &map, int addressUnit) override;
    void showSlaveSwapMemory(const QByteArray &mapWithoutModule, const QByteArray &fullMap, Slave *slave) override;
    QGraphicsView *topologyView() const override;
    void repaint() override;

    MainProductView *view() const;
    SlaveMainWindow *slaveMainWindow() const;
    SlaveInfoView *infoView() const;
    int index() const;
    int stackedPage() const;
    int cardCount() const;
    QStringList messages() const { return m_lines; }
    // The tab titles of the detail view.
    QString infoText() const;
    AdapterStatus lastStatus() const { return m_status; }
    bool communicationLost() const { return m_lost; }
    int memoryPaints = 0;

private:
    QPointer<MainProductView> m_view;
    QStringList m_lines;
    AdapterStatus m_status;
    bool m_lost = false;
    bool m_statusShown = false;
    // The header's colour last set; style sheets are set only when they change.
    enum Header { HeaderUnset, HeaderNormal, HeaderForced, HeaderLost };
    Header m_header = HeaderUnset;
};
