/*
 * Implements the adapter page on top of a MainProductView: calls go down to the module area, the
 * message panel or the page stack, and clicks, power updates and the all-outputs switch come back
 * up as the page's own signals. State held here is small: the last status and header colour,
 * compared so that repeated reports do not restyle the header, and the message lines. A module
 * list is rebuilt by beginSlaveList, then addSlaveItem for each row, then endSlaveList.
 */
#include "views/page/ProductPage.h"

#include "model/Slave.h"
#include "topology/GraphicsView.h"
#include "views/detail/SlaveInfoView.h"
#include "views/memorymap/MessageWidget.h"
#include "views/page/MainProductView.h"
#include "views/page/SlaveMainWindow.h"

#include <QStackedWidget>
#include <QTableWidget>

ProductPage::ProductPage() : m_view(new MainProductView)
{
    SlaveMainWindow *body = m_view->getSlaveMainWindow();
    connect(body, &SlaveMainWindow::sigSlaveClick, this, &AdapterPage::sigSlaveClick);
    connect(body, &SlaveMainWindow::sigUpdatePower, this, &AdapterPage::sigUpdatePower);
    connect(m_view->getMessageWidget(), &MessageWidget::sigOpenAllOut, this, &AdapterPage::sigOpenAllOut);
}

ProductPage::~ProductPage()
{
    // The guarded pointer is null if the widget was already destroyed elsewhere, and deleting null
    // does nothing.
    delete m_view;
}

MainProductView *ProductPage::view() const
{
    return m_view;
}

QWidget *ProductPage::widget() const
{
    return m_view;
}

SlaveMainWindow *ProductPage::slaveMainWindow() const
{
    return m_view->getSlaveMainWindow();
}

SlaveInfoView *ProductPage::infoView() const
{
    // This is the detail view beside the module list, not the second one that MainProductView
    // makes on its third page.
    return slaveMainWindow()->getSlaveInfoView();
}

void ProductPage::setIndex(int index)
{
    slaveMainWindow()->setIndex(index);
}

int ProductPage::index() const
{
    return slaveMainWindow()->tabIndex();
}

void ProductPage::setStackedPage(int page)
{
    m_view->getStackedWidget()->setCurrentIndex(page);
}

int ProductPage::stackedPage() const
{
    return m_view->getStackedWidget()->currentIndex();
}

void ProductPage::setAdapterStatus(const AdapterStatus &status)
{
    // Every message carries the status; the header repaints only when it changed.
    if (m_statusShown && status == m_status)
        return;
    // Without this flag, a first status equal to the default-constructed one would never reach the
    // header.
    m_statusShown = true;
    m_status = status;
    slaveMainWindow()->setAdapterStatus(status);
}

void ProductPage::setForceState(bool forced)
{
    const Header header = forced ? HeaderForced : HeaderNormal;
    m_lost = false;
    // HeaderUnset and HeaderLost match neither value, so the first call and the first one after a
    // loss do set the colour.
    if (header == m_header)
        return;
    m_header = header;
    slaveMainWindow()->setForceState(forced);
}

void ProductPage::setCommunicationLost()
{
    m_lost = true;
    if (m_header == HeaderLost)
        return;
    m_header = HeaderLost;
    slaveMainWindow()->setCommunicationLost();
}

void ProductPage::setManualAdapter(bool manual)
{
    slaveMainWindow()->setManualAdapter(manual);
}

void ProductPage::clearAll()
{
    slaveMainWindow()->clearAll();
}

void ProductPage::clearSlaveList()
{
    slaveMainWindow()->clearSlaveList();
}

void ProductPage::addSlaveItem(int row, Slave *slave, AdapterSession *adapter, int configuring)
{
    if (slave)
        slaveMainWindow()->addSlaveItem(row, slave->stationNumber(), slave->modelName(), slave->statusWords(), slave,
                                        adapter, configuring);
}

void ProductPage::beginSlaveList(const QList<Slave *> &modules)
{
    // Until endSlaveList runs, cards taken out of the list are held back so that addSlaveItem can
    // use them again.
    slaveMainWindow()->beginSlaveList(modules);
}

void ProductPage::endSlaveList(int rows)
{
    slaveMainWindow()->endSlaveList(rows);
}

int ProductPage::cardCount() const
{
    // Counts distinct modules rather than rows: a row with no card or no module adds nothing, and
    // a module shown twice counts once.
    return slaveMainWindow()->liveModules().size();
}

void ProductPage::updateSlaveItem(Slave *slave)
{
    slaveMainWindow()->updateSlaveItem(slave);
}

void ProductPage::setSlaveConfiguring(const QByteArray &uuid, bool on)
{
    slaveMainWindow()->setSlaveConfiguring(uuid, on);
}

void ProductPage::restoreSlaveItemState(const QByteArray &uuid)
{
    slaveMainWindow()->restoreSlaveItemState(uuid);
}

void ProductPage::showSlaveInfo(Slave *slave, int tabIndex, int manual)
{
    if (slave)
        slaveMainWindow()->showSlaveInfo(slave, slave->itemGroups(), tabIndex, manual);
}

void ProductPage::showAdapterInfo(AdapterSession *adapter)
{
    if (adapter)
        slaveMainWindow()->showAdapterInfo(adapter);
}

void ProductPage::clearInfoView()
{
    m_view->getSlaveInfoView()->clearView();
}

QString ProductPage::infoText() const
{
    QStringList titles;
    for (int i = 0; i < infoView()->count(); ++i)
        titles << infoView()->tabText(i);
    return titles.join(QLatin1Char(','));
}

void ProductPage::addMessage(int kind, const QString &text)
{
    m_lines.append(text);
    m_view->getMessageWidget()->addMessage(kind, QString(), text);
}

void ProductPage::showSwapMemoryView(const QByteArray &map, int addressUnit)
{
    ++memoryPaints;
    int in = 0;
    int out = 0;
    // A conflict entry above 1 still counts as one used bit, and a short map is read only to its
    // end.
    for (int i = 0; i < qMin(1024, map.size()); ++i)
        (i < 512 ? in : out) += map.at(i) != 0;
    MessageWidget *memory = m_view->getMessageWidget();
    memory->setCurrentMap(map);
    // Each count is at most 512 and fits its 16 bits: 3 inputs and 5 outputs give 3 * 65536 + 5 =
    // 196613.
    memory->showSwapMemoryView(map, (in << 16) | out, addressUnit);
}

void ProductPage::showSlaveSwapMemory(const QByteArray &mapWithoutModule, const QByteArray &fullMap, Slave *slave)
{
    MessageWidget *memory = m_view->getMessageWidget();
    // The range highlight is drawn against the other modules' usage, so the module's own bits do
    // not count as taken, while the painting below reads the full map.
    memory->setCurrentMap(mapWithoutModule);
    memory->showSlaveSwapMemory(fullMap, slave ? slave->stationNumber() : 0, slave);
}

QGraphicsView *ProductPage::topologyView() const
{
    return slaveMainWindow()->getGraphicsView();
}

void ProductPage::repaint()
{
    // update() only schedules painting, so the changes of a batch are drawn together once control
    // returns to the event loop.
    slaveMainWindow()->update();
    m_view->update();
}
