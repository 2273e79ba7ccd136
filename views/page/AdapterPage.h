#pragma once
#include "adapter/AdapterTypes.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>

class AdapterSession;
class QGraphicsView;
class QWidget;
class Slave;

// What the session controller drives on one adapter tab's page: the status header, the module
// cards, the detail view, the message list and memory map, and the topology view. The page widget
// itself is the tab; it is deleted by the controller's release.
class AdapterPage : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    ~AdapterPage() override = default;

    virtual QWidget *widget() const = 0;
    virtual void setIndex(int index) = 0;
    virtual void setStackedPage(int page) = 0;

    virtual void setAdapterStatus(const AdapterStatus &status) = 0;
    virtual void setForceState(bool forced) = 0;
    virtual void setCommunicationLost() = 0;
    // A manual adapter's page: no bus, so no measured values in its header.
    virtual void setManualAdapter(bool manual) = 0;

    virtual void clearAll() = 0;
    virtual void clearSlaveList() = 0;
    // A list refresh: the cards of modules not in the list go, then each module's card is put
    // in its row (the one it has, updated in place, or a new one), then rows from `rows` on go.
    virtual void beginSlaveList(const QList<Slave *> &modules) = 0;
    virtual void addSlaveItem(int row, Slave *slave, AdapterSession *adapter, int configuring) = 0;
    virtual void endSlaveList(int rows) = 0;
    virtual void updateSlaveItem(Slave *slave) = 0;
    virtual void setSlaveConfiguring(const QByteArray &uuid, bool on) = 0;
    virtual void restoreSlaveItemState(const QByteArray &uuid) = 0;

    virtual void showSlaveInfo(Slave *slave, int tabIndex, int manual) = 0;
    virtual void showAdapterInfo(AdapterSession *adapter) = 0;
    virtual void clearInfoView() = 0;

    virtual void addMessage(int kind, const QString &text) = 0;
    // The memory panel: the whole adapter, or one module's own bits over the others' map.
    virtual void showSwapMemoryView(const QByteArray &map, int addressUnit) = 0;
    virtual void showSlaveSwapMemory(const QByteArray &mapWithoutModule, const QByteArray &fullMap, Slave *slave) = 0;

    virtual QGraphicsView *topologyView() const = 0;
    // Repaint the module list after a batch.
    virtual void repaint() = 0;

signals:
    void sigSlaveClick(int index, int row, QByteArray uuid);
    void sigSlaveCreateView(int type, Slave *slave, int sid);
    void sigUpdatePower();
    void sigOpenAllOut(bool on);
};

// The page every new tab gets.
AdapterPage *createAdapterPage();
