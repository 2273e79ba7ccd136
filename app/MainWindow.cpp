/*
 * Builds the main window and connects its parts: the project tree emits requests, the tab widget
 * carries them out, and a library panel sits beside them. Menu slots pass their work to the tab
 * widget, to dialogs or to the library loader. The constructor publishes the window's widgets
 * through a shared registry and its tree through ShellTree, and the destructor withdraws the tree
 * and the registry entries that it resets. The byte or bit address unit lives in an ini file, read
 * at start and flipped by a menu action. Closing runs through one event handler, which may refuse
 * before the adapters are released.
 */
#include "app/MainWindow.h"

#include "app/AdapterManage.h"
#include "app/LibraryLoad.h"
#include "widgets/dialogs/Loading.h"
#include "app/ProjectTreeSink.h"
#include "app/SettingView.h"
#include "app/ShellDialogs.h"
#include "app/StatusProgress.h"
#include "app/TabWidget.h"
#include "widgets/dialogs/mainWindowManagement.h"
#include "model/Slave.h"
#include "app/trees/ProductView.h"
#include "app/trees/ProjectView.h"
#include "widgets/PaneSplitter.h"
#include "widgets/UiNotify.h"

#include "ui_MainWindow.h"

#include <QCloseEvent>
#include <QIcon>
#include <QProgressBar>
#include <QSettings>
#include <QSplitter>
#include <QStatusBar>

namespace {
// The path is relative, so the file is looked up in the working directory of the process. Reading
// and toggling share this path and key and must keep doing so.
const QString ByteFile = QStringLiteral("./setByte.ini");
const QString ByteKey = QStringLiteral("Byte");

QIcon unitIcon(bool byteMode)
{
    return QIcon(byteMode ? QStringLiteral(":/image/Byte.png") : QStringLiteral(":/image/bit.png"));
}
} // namespace

MainWindow::MainWindow(QWidget *parent) : QMainWindow(parent), ui(new Ui::MainWindow)
{
    // setupUi also connects slots by name: on_action_4_triggered belongs to the object action_4
    // and its signal triggered. Renaming either side drops the connection without a compile error,
    // and an explicit connect on top would run the slot twice.
    ui->setupUi(this);
    m_tree = new ProjectViewSink(ui->widget_2);
    setWindowTitle(QStringLiteral("VozaVUDTesterTool"));
    setWindowIcon(QIcon(QStringLiteral("../logo.png")));
    // Queued signals look up their argument types by name at run time, so the strings must match
    // the normalized spelling in the signature, which is why the map's name has no blanks.
    qRegisterMetaType<adapter_message_type>("adapter_message_type");
    qRegisterMetaType<QMap<int, Slave *>>("QMap<int,Slave*>");
    qRegisterMetaType<AdapterStatus>("AdapterStatus");
    initWindow();
}

MainWindow::~MainWindow()
{
    if (ShellTree::current() == m_tree)
        ShellTree::setCurrent(nullptr);
    mainWindowManagement *registry = mainWindowManagement::instance();
    // The registry is shared, so it is reset only while it still points to this window; entries
    // set by another window stay.
    if (registry->mainWindow == this) {
        registry->mainWindow = nullptr;
        registry->loading = nullptr;
        registry->tabWidget = nullptr;
    }
    // Must come before ui is deleted, because the tab widget is reached through it. Deleting ui
    // frees only the struct of pointers; the widgets are children of the window and go later, in
    // the base class destructor.
    ui->tabWidget->releaseAdapters();
    delete ui;
    delete m_tree;
}

TabWidget *MainWindow::tabs() const
{
    return ui->tabWidget;
}

bool MainWindow::readByteFlag()
{
    // With no file or no key the value is invalid, its text is empty, and the result is false: bit
    // addressing.
    return isTrueSetting(QSettings(ByteFile, QSettings::IniFormat).value(ByteKey));
}

bool MainWindow::isTrueSetting(const QVariant &value)
{
    // An ini file gives text; QVariant would take any text but "0" and "false" as true, so a
    // mistyped value would switch every address to bytes.
    if (value.type() == QVariant::Bool)
        return value.toBool();
    // Surrounding blanks are dropped, then a whole decimal number decides by its value and other
    // text must spell "true". So "2" and " TRUE " give true, while "0", "yes" and an empty text
    // give false.
    const QString text = value.toString().trimmed();
    bool isNumber = false;
    const qlonglong number = text.toLongLong(&isNumber);
    return isNumber ? number != 0 : text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}

void MainWindow::initWindow()
{
    setWindowState(windowState() | Qt::WindowMaximized);
    const bool byteMode = readByteFlag();
    ui->action_15->setIcon(unitIcon(byteMode));
    ui->tabWidget->setByteAlignment(byteMode);
    // The device library loads after the window shows (startLibraryLoad); its progress shows here.
    auto *progress = new QProgressBar(statusBar());
    progress->setObjectName(QStringLiteral("statusProgress"));
    progress->setTextVisible(false);
    progress->setMaximumWidth(200);
    progress->hide();
    statusBar()->addPermanentWidget(progress);
    // From here StatusProgress drives the bar, which stays hidden until then; startLibraryLoad
    // relies on this having been set.
    StatusProgress::setBar(progress);

    ui->horizontalLayout->addWidget(
        makePaneSplitter(Qt::Horizontal, 2, {{ui->widget_2, 2}, {ui->tabWidget, 6}, {ui->widget_3, 2}}));

    mainWindowManagement *registry = mainWindowManagement::instance();
    registry->loading = new Loading(this);
    registry->mainWindow = this;
    registry->tabWidget = ui->tabWidget;
    registry->projectView = ui->widget_2;
    registry->productView = ui->widget_3;
    ShellTree::setCurrent(m_tree);

    ui->widget_3->setObjectName(QStringLiteral("widget_3"));
    ui->widget_3->reload();
    ui->widget_3->hide();

    ProjectView *tree = ui->widget_2;
    TabWidget *tabs = ui->tabWidget;
    tree->setHost(tabs);
    // The tree's request for a new adapter takes the same path as the menu action, so both open
    // the same settings dialog.
    connect(tree, &ProjectView::sigCreaterAdapter, this, &MainWindow::on_action_5_triggered);
    connect(tabs, &TabWidget::currentAdapterChanged, tree, &ProjectView::followAdapter);
    connect(tree, &ProjectView::sigSetCurrentAdapter, tabs, &TabWidget::setCurrentAdapter);
    connect(tree, &ProjectView::sigShowSlave, tabs, &TabWidget::showSlave);
    connect(tree, &ProjectView::sigOpenCreateSlaveDialog, tabs, &TabWidget::openCreateSlaveDialog);
    connect(tree, &ProjectView::sigGetAdapterSlave, tabs, &TabWidget::getAdapterSlave);
    connect(tree, &ProjectView::sigAutoSetAdapterDI, tabs, &TabWidget::autoSetAdapterDI);
    connect(tree, &ProjectView::sigAutoAssignAddress, tabs, &TabWidget::autoAssignAddress);
    connect(tree, &ProjectView::sigExportCsv, tabs, &TabWidget::exportCsv);
    connect(tree, &ProjectView::sigImportCsv, tabs, &TabWidget::importCsv);
    connect(tree, &ProjectView::sigDownloadConfig, tabs, &TabWidget::downloadConfig);
    connect(tree, &ProjectView::sigOpenLoopTimeDialog, tabs, &TabWidget::openLoopTimeDialog);
    connect(tree, &ProjectView::sigSetForceMode, tabs, &TabWidget::setForceMode);
    connect(tree, &ProjectView::sigRemoveAdapter, tabs, &TabWidget::removeAdapter);
    // The lambda has tabs as its context object, so the connection ends with the tab widget and
    // the captured pointer is not used after it.
    connect(tree, &ProjectView::sigRemoveStaticSlave, tabs,
            [tabs](int index, QByteArray uuid) { tabs->removeStaticSlave(index, uuid); });
}

int MainWindow::selectedAdapter() const
{
    // The adapter the user is looking at; the tree's selection follows it.
    return ui->tabWidget->currentIndex();
}

void MainWindow::on_action_4_triggered()
{
    ShellDialogs::about();
}

void MainWindow::on_action_5_triggered()
{
    // The map stays empty unless the tree lists at least one adapter; the dialog gets it before it
    // is shown.
    QMap<QString, QString> open;
    if (const ProjectTreeSink *tree = ShellTree::current(); tree && tree->adapterCount() > 0)
        ui->tabWidget->collectOpenAdapters(open);
    SettingView dialog(this);
    // Connected before exec, since the dialog lives on the stack and its signal can only arrive
    // while it exists.
    connect(&dialog, &SettingView::sigAddNewAdapter, ui->tabWidget, &TabWidget::onCreateAdapterSlaveView);
    dialog.setOpenAdapters(open);
    UiNotify::exec(&dialog);
}

void MainWindow::on_action_6_triggered()
{
    const int index = selectedAdapter();
    // Without a tab the index is -1, and there is no configuration to save.
    if (index == -1) {
        UiNotify::message(this, tr("警告"), tr("请先选择设备!"), false, 210);
        return;
    }
    ui->tabWidget->saveAdapterConfig(index);
}

void MainWindow::on_action_7_triggered()
{
    ui->tabWidget->setForceMode(selectedAdapter(), true);
}

void MainWindow::on_action_8_triggered()
{
    // Goes through closeEvent, so the menu asks the same questions as the window's close button.
    close();
}

void MainWindow::on_action_11_triggered()
{
    ui->tabWidget->onStaticCreaterAdapter();
}

void MainWindow::on_action_12_triggered()
{
    // Every tab counts, by its kind of session: the upgrade opens its own channel to the devices.
    if (ui->tabWidget->hasUsbSession()) {
        UiNotify::message(this, tr("警告"), tr("组态链接中,不可进入升级模式!"), false, 210);
        return;
    }
    // Upgrade mode is switched on before the dialog opens; the dialog gets a callback to switch it
    // later and another to ask for the serial numbers in use.
    ui->tabWidget->onSetAdapterUpgrade(true);
    TabWidget *tabs = ui->tabWidget;
    ShellDialogs::firmwareUpgrade([tabs](bool on) { tabs->onSetAdapterUpgrade(on); },
                                  [tabs] { return tabs->openSerialNumbers(); });
}

void MainWindow::on_action_13_triggered()
{
    // The callback starts a new library load. If one is already running, the new one follows it,
    // so freshly imported files are read as well.
    ShellDialogs::importDescriptions(this, [this] { onXMLLoad(); });
}

void MainWindow::on_action_14_triggered()
{
    ui->tabWidget->downloadConfig(selectedAdapter());
}

void MainWindow::on_action_15_triggered()
{
    QSettings settings(ByteFile, QSettings::IniFormat);
    // The old state comes from the file, not from the icon or the tabs. A missing or mistyped
    // value counts as false, so the first click then stores true and switches to bytes.
    const bool old = isTrueSetting(settings.value(ByteKey));
    ui->action_15->setIcon(unitIcon(!old));
    settings.setValue(ByteKey, !old);
    settings.sync();
    ui->tabWidget->setByteAlignment(!old);
}

void MainWindow::on_action_16_triggered()
{
    ui->tabWidget->setForceMode(selectedAdapter(), false);
}

void MainWindow::on_action_17_triggered()
{
    ui->toolBar->show();
}

void MainWindow::on_actionEditDefaultParameters_triggered()
{
    TabWidget *tabs = ui->tabWidget;
    // The adapters are passed as a function, so the list is built from the tabs as they stand when
    // the editor asks for it.
    ShellDialogs::editDefaults(this, [tabs] {
        // In tab order: the USB sessions that still have their adapter. The defaults are applied
        // by the engine itself, so the editor is given the adapters.
        QList<Adapter *> adapters;
        for (AdapterManage *c : tabs->controllers())
            if (c && c->isUsbSession())
                adapters << c->adapter;
        return adapters;
    });
}

void MainWindow::on_tabWidget_tabCloseRequested(int index)
{
    // Same call as the tree's remove request, so both ways of closing an adapter behave alike.
    ui->tabWidget->removeAdapter(index);
}

void MainWindow::startLibraryLoad()
{
    LibraryLoad *load = LibraryLoad::instance();
    // These connections outlast the first load, so loads started later by onXMLLoad show their
    // progress too. Calling this method twice would connect everything twice. The load pointer
    // serves as the key that pairs the progress with its finish.
    connect(load, &LibraryLoad::progress, this, [load](int done, int total) {
        StatusProgress::progress(load, done, total);
    });
    connect(load, &LibraryLoad::finished, this, [load] { StatusProgress::finish(load); });
    // The library panel is filled once, from the load of the start-up.
    ProductView *library = ui->widget_3;
    load->start();
    // Must follow start(): whenLoaded runs its function at once if no load is running, and the
    // panel would then be filled before the files are read. With the panel as context, the call is
    // dropped if the panel is gone.
    load->whenLoaded(library, [library] { library->reload(); });
}

void MainWindow::onXMLLoad()
{
    LibraryLoad::instance()->start();
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    TabWidget *tabs = ui->tabWidget;
    for (int i = 0; i < tabs->controllers().size(); ++i) {
        // Tabs without a controller or an adapter have nothing to lose and are skipped.
        const AdapterManage *c = tabs->controllers().at(i);
        if (!c || !c->hasAdapter())
            continue;
        // A manual configuration lives only in the program until it is exported.
        const bool unsaved = c->staticAdapter ? tabs->hasUnexportedModules(i) : c->hasPendingWork();
        if (!unsaved)
            continue;
        // One consent covers all tabs: the loop stops at the first yes, and the check for forced
        // adapters still follows. A no keeps the window open with nothing released.
        if (ShellDialogs::unsavedWorkLeaveAnyway(this))
            break;
        event->ignore();
        return;
    }
    // Collected only after the question about unsaved work, so it reflects the force state at that
    // moment.
    QList<int> forced;
    for (int i = 0; i < tabs->controllers().size(); ++i)
        if (tabs->isAdapterForced(i))
            forced << i;
    // Asked once for all forced adapters, and not at all when there are none. Cancel is the
    // default button, and any answer other than Ok keeps the program running.
    if (!forced.isEmpty()
        && UiNotify::question(this, tr("警告"), tr("适配器处于强制状态，是否退出程序！"),
                              QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel)
               != QMessageBox::Ok) {
        event->ignore();
        return;
    }
    // Also an adapter whose entry into force mode was still queued leaves it again.
    tabs->settleAllBeforeClose();
    // Reached only when no question was refused, and after force mode has been settled, which
    // still needs the adapters. The destructor calls this again, so a second call has to be
    // harmless.
    tabs->releaseAdapters();
    event->accept();
}
