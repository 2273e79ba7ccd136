/*
 * Runs firmware upgrades of USB adapters from a dialog: a package is loaded, a search lists the
 * adapters in a table, and each device to upgrade gets a worker with its own thread. The search
 * fills deviceMap, and upgradeRow() refuses a serial that is not in it. Workers report back with a
 * row and a serial, which checkedRow() turns into the row to update. The searching flag, the
 * thread list and the batch button's mode decide in refreshControls() what the user may press.
 * Closing or destroying the dialog asks all workers to stop and waits for their threads.
 */
#include "upgrade/FirmwareBurning.h"

#include "comm/CommStatus.h"
#include "ui_FirmwareBurning.h"
#include "upgrade/core/UpgradeReport.h"
#include "upgrade/core/UsbCommunication.h"
#include "widgets/UiNotify.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QCursor>
#include <QDateTime>
#include <QDebug>
#include <QEventLoop>
#include <QFileInfo>
#include <QHeaderView>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QThread>
#include <QTimer>

#include <algorithm>

namespace {

const QString PathIni = QStringLiteral("./path.ini");
const QString LastPathKey = QStringLiteral("LastPath");
const QString UpdateIcon = QStringLiteral(":/Image/tool/update.svg");
const QString BrushIcon = QStringLiteral(":/Image/tool/brush.svg");

QString idleButtonText() { return FirmwareBurning::tr("开始升级"); }

// Reads four bytes: a letter and three numbers, so 'V', 1, 2, 3 becomes "V1.2.3". The qint8 casts
// matter, because a plain char would select the arg() overload that inserts a character instead of
// a number. Bytes up to offset + 3 must exist; parseQueryReply() pads the reply for that.
QString versionText(const QByteArray &reply, int offset)
{
    return QChar::fromLatin1(reply.at(offset))
           + QStringLiteral("%1.%2.%3")
                 .arg(qint8(reply.at(offset + 1)))
                 .arg(qint8(reply.at(offset + 2)))
                 .arg(qint8(reply.at(offset + 3)));
}

// -1, 0 or 1. Parts that are numbers compare as numbers; anything else as text.
int comparePart(const QString &a, const QString &b)
{
    // "10" against "9" gives 1 as numbers, while text order would give -1. If just one side is a
    // number, as in "10" against "9b", both compare as text.
    bool okA = false, okB = false;
    const qlonglong na = a.toLongLong(&okA);
    const qlonglong nb = b.toLongLong(&okB);
    if (okA && okB)
        return na < nb ? -1 : (na > nb ? 1 : 0);
    const int c = QString::compare(a, b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// Blocks the caller but keeps handling events, so clicks and close requests can arrive during the
// wait. Callers need a flag against re-entry, as m_searching is for the search.
void waitInLocalLoop(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

FirmwareBurning::QueryInfo FirmwareBurning::parseQueryReply(const QByteArray &raw)
{
    // A short or empty reply is filled with zeros, so the fixed offsets below can be read without
    // a length check each. An empty one yields hardware id 0 and an empty info text.
    QByteArray reply = raw;
    if (reply.size() < UsbCommunication::ReportSize)
        reply.append(QByteArray(UsbCommunication::ReportSize - reply.size(), '\0'));
    QueryInfo info;
    // High byte first: 0x01, 0x02 gives 258. The unsigned casts keep a byte above 127 from turning
    // negative and spoiling the sum.
    info.hardwareId = (quint8(reply.at(4)) << 8) | quint8(reply.at(5));
    info.boot = versionText(reply, 6);
    info.app = versionText(reply, 10);
    // The text runs from byte 14 to the first zero, or to the end of the report if there is none.
    QByteArray text = reply.mid(14, UsbCommunication::ReportSize - 14);
    const int end = text.indexOf('\0');
    if (end >= 0)
        text.truncate(end);
    info.info = QString::fromUtf8(text);
    return info;
}

// Tells how the package stands to the device, so Lower means the package is the older one. The
// device's number follows the first 'V' or, when there is no 'V', the first 'T'; with neither
// letter the text is Unreadable.
FirmwareBurning::VersionCheck FirmwareBurning::checkVersion(const QString &packageVersion,
                                                            const QString &appText)
{
    QString device;
    const int v = appText.indexOf(QLatin1Char('V'));
    if (v >= 0) {
        const int next = appText.indexOf(QLatin1Char('V'), v + 1);
        // A second 'V' ends the number: "V1.2V3" yields "1.2". A length of -1 takes the rest of
        // the text.
        device = appText.mid(v + 1, next < 0 ? -1 : next - v - 1);
    } else {
        const int t = appText.indexOf(QLatin1Char('T'));
        if (t < 0)
            return VersionCheck::Unreadable;
        device = appText.mid(t + 1);
    }
    const QStringList packageParts = packageVersion.split(QLatin1Char('.'));
    const QStringList deviceParts = device.split(QLatin1Char('.'));
    // The first differing part decides, and missing parts count as 0. So "1.2" equals "1.2.0", and
    // "1.10" is above "1.9.5" because 10 is greater than 9 in the second part.
    const int count = std::max(packageParts.size(), deviceParts.size());
    const QString zero = QStringLiteral("0");
    for (int i = 0; i < count; ++i) {
        const int c = comparePart(packageParts.value(i, zero), deviceParts.value(i, zero));
        if (c < 0)
            return VersionCheck::Lower;
        if (c > 0)
            return VersionCheck::Higher;
    }
    return VersionCheck::Equal;
}

// 512 of 2048 gives 25; fractions are cut off. A count beyond the total stays at 100, and a total
// of 0 gives 0 instead of a division by zero. The product is formed in 64 bits, so large byte
// counts do not overflow.
int FirmwareBurning::progressPercent(qint64 done, qint64 total)
{
    if (total <= 0)
        return 0;
    return int(std::clamp<qint64>(done * 100 / total, 0, 100));
}

FirmwareBurning::FirmwareBurning(QWidget *parent) : QDialog(parent), ui(new Ui::FirmwareBurning)
{
    ui->setupUi(this);
    // Needed for queued signals: the worker's `Update` arguments can cross from its thread to this
    // one only as a registered type.
    qRegisterMetaType<Update>("Update");
    setWindowFlags(Qt::Dialog);
    setWindowFlags(windowFlags() & ~Qt::WindowMaximizeButtonHint);
    setWindowModality(Qt::ApplicationModal);
    // Prepared once here, before any package can be checked.
    m_package.initCrc32Table(UpgradePackage::Crc32Polynomial);

    m_logMenu = new QMenu(this);
    QAction *clear = m_logMenu->addAction(QIcon(BrushIcon), tr("清除"));
    clear->setObjectName(QStringLiteral("actionClearLog"));
    connect(clear, &QAction::triggered, ui->listWidget, &QListWidget::clear);

    initDeviceTable();
    refreshControls();
}

FirmwareBurning::~FirmwareBurning()
{
    // The workers must end while `ui` still exists, because their reports are handled by slots
    // that write to its widgets.
    stopAllUpgrades();
    emit sigCloseUpgrade(false);
    delete ui;
}

// Also called for every search, since clearing the table removes its header labels too.
void FirmwareBurning::initDeviceTable()
{
    QTableWidget *table = ui->tableWidget;
    table->setColumnCount(ColumnCount);
    table->setHorizontalHeaderLabels({tr("选择"), tr("设备类型"), tr("硬件版本"), tr("Boot版本"),
                                      tr("App版本"), tr("IP地址"), tr("MAC地址"), tr("升级程序"),
                                      tr("升级进度")});
    table->verticalHeader()->setVisible(false);
    QHeaderView *header = table->horizontalHeader();
    // This call sets all columns at once, so it has to come before the settings for single
    // columns.
    header->setSectionResizeMode(QHeaderView::Stretch);
    header->setSectionResizeMode(ColSelect, QHeaderView::Fixed);
    header->setSectionResizeMode(ColProgress, QHeaderView::Fixed);
    // The serial number and the device type are what tells two devices apart: never cut them.
    header->setSectionResizeMode(ColType, QHeaderView::ResizeToContents);
    header->setSectionResizeMode(ColMac, QHeaderView::ResizeToContents);
    table->setColumnWidth(ColSelect, 100);
    table->setColumnWidth(ColProgress, 120);
}

void FirmwareBurning::printfLog(QString text)
{
    ui->listWidget->addItem(QDateTime::currentDateTime().toString(QStringLiteral("yyyy/MM/dd HH:mm:ss"))
                            + QStringLiteral("     ") + text);
    ui->listWidget->scrollToBottom();
}

void FirmwareBurning::on_listWidget_customContextMenuRequested(QPoint)
{
    m_logMenu->popup(QCursor::pos());
}

void FirmwareBurning::showMessage(const QString &title, const QString &text)
{
    UiNotify::message(nullptr, title, text, false, MessageMinWidth);
}

// ---- package ----

void FirmwareBurning::on_pushButton_clicked()
{
    // Blocks and path go before the file dialog opens, so cancelling the choice does not bring the
    // former package back.
    m_package.clearBlocks();
    ui->lineEdit->clear();
    const QString lastPath = QSettings(PathIni, QSettings::IniFormat).value(LastPathKey).toString();
    const QString path = UiNotify::openFileName(this, QStringLiteral("FirmwareBurning"), lastPath,
                                                QStringLiteral("*.qpk"));
    if (path.isEmpty()) {
        printfLog(tr("添加升级程序失败!"));
        return;
    }
    loadPackage(path);
}

// Returns true for an accepted package. A refused file changes neither the shown package details
// nor the remembered path.
bool FirmwareBurning::loadPackage(const QString &path)
{
    qDebug() << "upgrade package:" << path << "size:" << QFileInfo(path).size();
    const UpgradePackage::Check check = m_package.checkPackage(path);
    if (check != UpgradePackage::Check::Accepted) {
        qWarning() << "upgrade package refused:" << path << UpgradePackage::checkName(check);
        UiNotify::message(this, tr("提示"), tr("非法的升级文件! "), false, 0);
        printfLog(tr("非法文件：") + path);
        return false;
    }
    {
        // The inner block ends the life of the settings object, which writes the path to disk at
        // once.
        QSettings settings(PathIni, QSettings::IniFormat);
        settings.setValue(LastPathKey, path);
    }
    ui->lineEdit->setText(path);
    ui->label_2->setText(QStringLiteral("%1 Byte").arg(m_package.packageFileSize()));
    printfLog(tr("添加升级文件：") + path);
    ui->label_14->setText(m_package.packageVersion());
    ui->label_12->setText(m_package.packageCategory());
    printfLog(tr("读取升级程序成功!"));
    return true;
}

// ---- search ----

void FirmwareBurning::on_pushButton_2_clicked()
{
    // The search opens every adapter and sends it a restart: never while an upgrade may hold one.
    if (m_searching || liveWorkerCount() > 0)
        return;
    // Rows and deviceMap are emptied together: a serial left in the map would still count as found
    // by the latest search.
    ui->tableWidget->clear();
    ui->tableWidget->setRowCount(0);
    deviceMap.clear();
    initDeviceTable();
    // Any choice but the first leaves the table empty and searches nothing.
    if (ui->comboBox_2->currentIndex() != 0)
        return;

    // Set for the whole loop because searchDevice() handles events while it waits. The flag keeps
    // a second search, a close or an upgrade from starting in between.
    m_searching = true;
    refreshControls();
    QSet<QString> seen;
    const QList<UsbDeviceInfo> devices = UsbGlobal::enumerateAdapters();
    for (const UsbDeviceInfo &device : devices)
        searchDevice(device, seen);
    m_searching = false;
    refreshControls();
}

bool FirmwareBurning::isHeldBySession(const QString &serial) const
{
    // An empty serial, or no callback to ask, counts as not held.
    return !serial.isEmpty() && m_sessionSerials && m_sessionSerials().contains(serial);
}

// Queries one adapter and lists it, then sends it a restart if the reply fits the query. The cheap
// refusals come first, so a foreign, held or repeated device is never opened.
void FirmwareBurning::searchDevice(const UsbDeviceInfo &device, QSet<QString> &seen)
{
    const QString serial = device.serialNumber;
    if (device.vendorId != AdapterVendorId || device.productId != AdapterProductId)
        return;
    if (isHeldBySession(serial)) {
        printfLog(tr("设备正被适配器页面使用，已跳过 MAC:") + serial);
        return;
    }
    // The library may list one adapter more than once; two workers on one device would interleave.
    if (seen.contains(serial)) {
        printfLog(tr("重复设备已跳过 MAC:") + serial);
        return;
    }
    // Marked before opening, so a device that cannot be opened is not tried again when the library
    // lists it twice.
    seen.insert(serial);

    UsbCommunication channel;
    if (channel.open(AdapterVendorId, AdapterProductId, serial) != 0) {
        qDebug() << "upgrade search: cannot open" << serial;
        return;
    }
    const UpgradeReport query(UpgQueryInfo);
    channel.writeReport(query.data());
    QByteArray reply;
    channel.readReport(reply, SearchReadTimeoutMs);
    // The row is added whatever came back. With an empty reply the device appears with "--" as its
    // type and is skipped by the restart below.
    const QueryInfo info = parseQueryReply(reply);

    // The serial is the key under which upgradeRow() later finds the ids, using the text of the
    // MAC cell.
    deviceMap.insert(serial, qMakePair(quint16(AdapterVendorId), quint16(AdapterProductId)));
    addNewDevice(info.hardwareId, info.boot, info.app, info.info, QString(), serial);
    printfLog(tr("新设备：") + info.info + QStringLiteral(" MAC:") + serial);

    // Only a device that answered the query as an upgrade-capable adapter is sent to its program.
    if (!UpgradeReport::matches(reply, UpgQueryInfo))
        return;
    // Gives the device time before the restart, with the window still repainting.
    waitInLocalLoop(SearchRestartWaitMs);
    const UpgradeReport restart = UpgradeReport::withAddress(UpgRestart, SearchRestartAddress);
    channel.writeReport(restart.data());
    QByteArray restartReply;
    channel.readReport(restartReply, SearchReadTimeoutMs);
    qDebug() << "upgrade search restart" << serial << restartReply.toHex(' ');
}

// Appends one row with its tick box, button and progress bar. The unnamed parameter is unused, and
// the IP column shows "--".
void FirmwareBurning::addNewDevice(int HW, QString vbtool, QString vapp, QString info, QString,
                                   QString mac)
{
    QTableWidget *table = ui->tableWidget;
    const int row = table->rowCount();
    table->insertRow(row);

    auto *select = new QCheckBox(table);
    table->setCellWidget(row, ColSelect, select);
    const auto setText = [table, row](int column, const QString &text) {
        auto *item = new QTableWidgetItem(text);
        item->setTextAlignment(Qt::AlignCenter);
        // Read-only because the cells serve as data: upgradeRow() and confirmVersion() read the
        // serial and the app version back from them.
        item->setFlags(item->flags() & ~Qt::ItemIsEditable);
        table->setItem(row, column, item);
    };
    setText(ColType, info.isEmpty() ? QStringLiteral("--") : info);
    setText(ColHardware, QString::number(HW));
    setText(ColBoot, vbtool);
    setText(ColApp, vapp);
    setText(ColIp, QStringLiteral("--"));
    // A device without a serial shows "--", which is no key of deviceMap, so upgradeRow() refuses
    // it.
    setText(ColMac, mac.isEmpty() ? QStringLiteral("--") : mac);

    auto *button = new QPushButton(idleButtonText(), table);
    connect(button, &QPushButton::clicked, this, &FirmwareBurning::onUploadHw);
    table->setCellWidget(row, ColButton, button);

    auto *progress = new QProgressBar(table);
    progress->setRange(0, 100);
    progress->setValue(0);
    table->setCellWidget(row, ColProgress, progress);
}

void FirmwareBurning::on_checkBox_clicked()
{
    // With no rows the tick is taken back; otherwise each row box follows the box above the table.
    const int rows = ui->tableWidget->rowCount();
    if (rows == 0) {
        ui->checkBox->setChecked(false);
        return;
    }
    for (int row = 0; row < rows; ++row)
        if (QCheckBox *box = rowCheckBox(row))
            box->setChecked(ui->checkBox->isChecked());
}

// ---- starting and cancelling ----

void FirmwareBurning::onUploadHw()
{
    // The button does not know its row, so the row is looked up on each click.
    const int row = rowOfButton(sender());
    if (row < 0)
        return;
    QPushButton *button = rowButton(row);
    // Checkable serves as the mode flag: upgradeRow() sets it for a single upgrade, and the same
    // button then cancels. cancelRow() and finishRow() clear it.
    if (button->isCheckable()) {
        cancelRow(row, true);
        refreshControls();
        return;
    }
    if (!m_package.isLoaded()) {
        showMessage(tr("警告"), tr("请先选择升级程序! "));
        return;
    }
    upgradeRow(row, true);
    refreshControls();
}

void FirmwareBurning::on_pushButton_3_clicked()
{
    QPushButton *batch = ui->pushButton_3;
    // The batch button uses the same flag: checkable means that a batch runs and this click
    // cancels it.
    if (batch->isCheckable()) {
        // A copy, because a worker's outcome handled during the loop removes serials from the set.
        const QStringList serials = m_batchSerials.values();
        for (const QString &mac : serials) {
            // The row -1 makes checkedRow() search by serial. When no row shows the device, its
            // worker still gets the stop request.
            const int row = checkedRow(-1, mac);
            if (row >= 0)
                cancelRow(row, false);
            else
                emit sigStopUpdate(mac);
        }
        batch->setCheckable(false);
        batch->setText(tr("批量升级"));
        batch->setIcon(QIcon());
        refreshControls();
        return;
    }
    if (!m_package.isLoaded()) {
        showMessage(tr("警告"), tr("请先选择升级程序! "));
        return;
    }
    int ticked = 0;
    // Version questions can hold this loop while earlier workers already run. If the first device
    // fails while the user is asked about the second, the flag keeps finishRow() from ending the
    // batch early.
    m_startingBatch = true;
    for (int row = 0; row < ui->tableWidget->rowCount(); ++row) {
        QCheckBox *box = rowCheckBox(row);
        if (!box || box->checkState() == Qt::Unchecked)
            continue;
        // Counts ticked rows, not started workers: a row that upgradeRow() refuses has had its own
        // message, so the hint about choosing a device would be wrong.
        ++ticked;
        upgradeRow(row, false);
    }
    m_startingBatch = false;
    if (ticked == 0)
        showMessage(tr("警告"), tr("请先选择设备! "));
    // Cancel mode needs at least one serial still running. If all were refused or have already
    // ended, the label and icon that upgradeRow() may have set are put back.
    if (!m_batchSerials.isEmpty()) {
        batch->setCheckable(true);
    } else {
        batch->setText(tr("批量升级"));
        batch->setIcon(QIcon());
    }
    refreshControls();
}

// Starts the worker for one row, or returns without a change to the row when a check fails.
// `single` tells whether the row's own button or the batch button becomes the cancel button.
void FirmwareBurning::upgradeRow(int row, bool single)
{
    const QString name = cellText(row, ColType);
    const QString mac = cellText(row, ColMac);
    // Only a device the search identified, opened with the adapter's own ids.
    if (!deviceMap.contains(mac)) {
        UiNotify::question(this, tr("提示"), tr("设备信息异常,无法生升级! "), QMessageBox::Close,
                           QMessageBox::Close);
        return;
    }
    // A cancelled row looks idle at once, but its thread may still hold the device. This check
    // keeps a second worker off it until the first thread is gone.
    if (isWorkerAlive(mac)) {
        printfLog(tr("%1 (MAC:%2) 上一次升级尚未结束,请稍后再试! ").arg(name, mac));
        return;
    }
    if (isHeldBySession(mac)) {
        const QString text = tr("%1 (MAC:%2) 正被适配器页面使用,请先关闭该页面再升级! ").arg(name, mac);
        printfLog(text);
        showMessage(tr("警告"), text);
        return;
    }
    // Asked last, so the user is not questioned about a device that would be refused anyway.
    if (!confirmVersion(row))
        return;

    auto *worker = new UpdateManege;
    worker->setTimings(m_timings);
    QThread *thread = worker->workerThread();
    // The thread is kept twice: in the list for counting and waiting, and by serial for
    // isWorkerAlive(). Both hold guarded pointers that turn null when the thread object is
    // deleted.
    upgradeThreads.append(thread);
    m_threadOfSerial.insert(mac, thread);
    connect(thread, &QObject::destroyed, this, &FirmwareBurning::forgetThread);
    connect(worker, &UsbCommunication::sigError, this, &FirmwareBurning::onErrorMessage);
    connect(worker, &UpdateManege::sigConnectFailed, this, &FirmwareBurning::onConnectFailed);
    connect(worker, &UpdateManege::sigUpdateFailed, this, &FirmwareBurning::onUpdateFailed);
    connect(worker, &UpdateManege::sigRunBurningFailed, this, &FirmwareBurning::onRunBurningFailed);
    connect(worker, &UpdateManege::sigUpdateProcess, this, &FirmwareBurning::onUpdateProcess);
    // Each worker receives every stop request, so the serial in the signal has to tell whose it
    // is.
    connect(this, &FirmwareBurning::sigStopUpdate, worker, &UpdateManege::onStopUpdate);
    worker->setDeviceMac(mac);
    worker->setDeviceName(name);
    worker->setDeviceRow(row);
    if (QCheckBox *box = rowCheckBox(row))
        box->setText(tr("升级中..."));
    // Serial, name, row and blocks must all be set before sigUpdate starts the work below.
    worker->setBlocks(m_package.packageBlocks());
    const QPair<quint16, quint16> ids = deviceMap.value(mac);
    emit worker->sigUpdate(1, ids.first, ids.second, mac);

    QPushButton *sender = single ? rowButton(row) : ui->pushButton_3;
    sender->setText(tr("取消升级"));
    sender->setIcon(QIcon(UpdateIcon));
    if (single) {
        sender->setCheckable(true);
    } else {
        // A batch device is cancelled through the batch button, so its own button is disabled. The
        // caller makes the batch button checkable after its loop, not here.
        m_batchSerials.insert(mac);
        rowButton(row)->setEnabled(false);
    }
}

// Decides from the version cell whether the upgrade may start: a higher package passes without a
// question, an equal or lower one needs a Yes, and an unreadable version refuses.
bool FirmwareBurning::confirmVersion(int row)
{
    const auto ask = [this](const QString &text) {
        return UiNotify::question(this, tr("提示"), text, QMessageBox::Yes | QMessageBox::No)
               == QMessageBox::Yes;
    };
    switch (checkVersion(m_package.packageVersion(), cellText(row, ColApp))) {
    case VersionCheck::Unreadable:
        UiNotify::question(this, tr("提示"), tr("设备信息异常,无法生升级! "), QMessageBox::Close,
                           QMessageBox::Close);
        return false;
    case VersionCheck::Equal:
        return ask(tr("升级包版本与设备版本一致,是否选择升级! "));
    case VersionCheck::Lower:
        return ask(tr("升级包版本过低是否选择升级! "));
    case VersionCheck::Higher:
        break;
    }
    return true;
}

// Resets the row at once but merely asks the worker to stop. The search stays disabled until the
// thread is gone, since refreshControls() counts threads and not rows.
void FirmwareBurning::cancelRow(int row, bool single)
{
    const QString name = cellText(row, ColType);
    const QString mac = cellText(row, ColMac);
    if (QCheckBox *box = rowCheckBox(row))
        box->setText(QString());
    QPushButton *button = rowButton(row);
    if (single) {
        button->setCheckable(false);
        button->setText(idleButtonText());
        button->setIcon(QIcon());
    } else {
        button->setEnabled(true);
    }
    emit sigStopUpdate(mac);
    printfLog((single ? tr("%1 (MAC:%2) 已取消升级程序! ") : tr("%1 (MAC:%2) 已取消批量升级程序! "))
                  .arg(name, mac));
}

// ---- outcomes ----

void FirmwareBurning::onUpdateProcess(Update type, int process, int row, QString name, QString mac)
{
    // `process` has two meanings: a stage code for UpdateStage, a number of bytes for UpdateBytes.
    // Other types are ignored.
    if (type == UpdateStage) {
        switch (process) {
        case 0:
            printfLog(tr("%1 (MAC:%2) 开始升级程序!").arg(name, mac));
            break;
        // At 100 the data is written but the device still restarts, so the row stays in cancel
        // mode. Codes 101 and 102 both end the upgrade.
        case 100:
            printfLog(tr("%1 (MAC:%2) 程序写入完成!设备重启中请稍后。").arg(name, mac));
            break;
        case 101:
        case 102: {
            finishRow(row, mac, tr("升级程序"));
            // The row in the signal is where the device stood at the start, so it is checked
            // against the serial before the bar is touched.
            const int shown = checkedRow(row, mac);
            if (shown >= 0)
                if (auto *bar = qobject_cast<QProgressBar *>(ui->tableWidget->cellWidget(shown, ColProgress)))
                    bar->setValue(100);
            printfLog(tr("%1 (MAC:%2) 程序升级完成!").arg(name, mac));
            break;
        }
        default:
            break;
        }
        return;
    }
    if (type != UpdateBytes)
        return;
    const int shown = checkedRow(row, mac);
    if (shown < 0)
        return;
    // With a package of 20000 bytes, a report of 5000 sets the bar to 25.
    if (auto *bar = qobject_cast<QProgressBar *>(ui->tableWidget->cellWidget(shown, ColProgress)))
        bar->setValue(progressPercent(process, m_package.packageTotalBytes()));
}

void FirmwareBurning::onUpdateFailed(int row, QString name, QString mac)
{
    // The row is reset first, so it is already in its idle state when the message appears.
    finishRow(row, mac, idleButtonText());
    showMessage(tr("提示"), tr("  设备%1(MAC:%2),升级失败  ").arg(name, mac));
}

void FirmwareBurning::onConnectFailed(int row)
{
    // This signal carries no serial, so it is read from the row's cell.
    finishRow(row, cellText(row, ColMac), idleButtonText());
    showMessage(tr("警告"), tr("链接设备失败,请检查USB是否链接! "));
}

void FirmwareBurning::onErrorMessage(int row, QString name, QString mac)
{
    // An interrupted upgrade is reported in the log alone, without a message box.
    finishRow(row, mac, idleButtonText());
    printfLog(tr("%1 (MAC:%2) 升级中断。").arg(name, mac));
}

void FirmwareBurning::onRunBurningFailed(Update type, int row, QString, QString mac)
{
    // The row is reset for every type; two of them also get a message of their own.
    finishRow(row, mac, idleButtonText());
    if (type == UpdateEnterFailed)
        showMessage(tr("警告"), tr("进入升级模式失败! "));
    else if (type == UpdateStartFailed)
        showMessage(tr("警告"), tr("开始烧写失败! "));
}

// The common end of an upgrade, whether it succeeded or failed. The batch bookkeeping runs even if
// no row shows the device any more, so the batch can still end.
void FirmwareBurning::finishRow(int row, const QString &mac, const QString &buttonText)
{
    const int shown = checkedRow(row, mac);
    if (shown >= 0) {
        if (QCheckBox *box = rowCheckBox(shown))
            box->setText(QString());
        if (QPushButton *button = rowButton(shown)) {
            button->setText(buttonText);
            button->setIcon(QIcon());
            button->setCheckable(false);
            button->setEnabled(true);
        }
    }
    // remove() is true just for a batch member, so a single upgrade leaves the batch button alone.
    // With two members, the end of the first keeps cancel mode and the end of the second restores
    // the start label.
    if (m_batchSerials.remove(mac) && m_batchSerials.isEmpty() && !m_startingBatch) {
        QPushButton *batch = ui->pushButton_3;
        batch->setCheckable(false);
        batch->setText(tr("批量升级"));
        batch->setIcon(QIcon());
    }
    refreshControls();
}

// ---- controls and workers ----

void FirmwareBurning::refreshControls()
{
    // Idle means no search and no living worker thread, which can come later than the last outcome
    // message.
    const bool idle = !m_searching && liveWorkerCount() == 0;
    ui->pushButton_2->setEnabled(idle);
    // In cancel mode the batch button stays usable; idle, it starts workers and needs the bus free.
    ui->pushButton_3->setEnabled(ui->pushButton_3->isCheckable() ? !m_searching : idle);
    // These controls are locked by the search alone. The table in particular must stay usable
    // during upgrades, or a row could not be cancelled.
    ui->pushButton->setEnabled(!m_searching);
    ui->tableWidget->setEnabled(!m_searching);
    ui->checkBox->setEnabled(!m_searching);
    ui->comboBox_2->setEnabled(!m_searching);
}

// Counts a worker until its thread object is deleted, not just until it has reported its result.
int FirmwareBurning::liveWorkerCount() const
{
    return int(std::count_if(upgradeThreads.begin(), upgradeThreads.end(),
                             [](const QPointer<QThread> &t) { return !t.isNull(); }));
}

bool FirmwareBurning::isWorkerAlive(const QString &mac) const
{
    // An unknown serial yields a null pointer and so counts as not alive.
    return !m_threadOfSerial.value(mac).isNull();
}

// Called when a thread object is destroyed. The guarded pointers may already be null by then, so
// entries are matched by null or by address; the address is compared and not dereferenced.
void FirmwareBurning::forgetThread(QObject *thread)
{
    upgradeThreads.erase(std::remove_if(upgradeThreads.begin(), upgradeThreads.end(),
                                        [thread](const QPointer<QThread> &t) {
                                            return t.isNull() || t.data() == thread;
                                        }),
                         upgradeThreads.end());
    for (auto it = m_threadOfSerial.begin(); it != m_threadOfSerial.end();) {
        if (it.value().isNull() || it.value().data() == thread)
            it = m_threadOfSerial.erase(it);
        else
            ++it;
    }
    // The end of the last thread is what enables the search again.
    refreshControls();
}

// Sends an empty serial instead of a device's own, then waits for each running thread without a
// time limit, so the window does not respond meanwhile. The current thread is left out because it
// cannot wait for itself.
void FirmwareBurning::stopAllUpgrades()
{
    emit sigStopUpdate(QString());
    for (const QPointer<QThread> &thread : qAsConst(upgradeThreads))
        if (thread && thread != QThread::currentThread() && thread->isRunning())
            thread->wait();
    // The map by serial is not cleared: its guarded pointers turn null as the threads are deleted,
    // so isWorkerAlive() stays right.
    upgradeThreads.clear();
}

void FirmwareBurning::closeEvent(QCloseEvent *event)
{
    // The search waits in a local event loop; closing under it would tear the table down.
    if (m_searching) {
        event->ignore();
        return;
    }
    // QDialog::closeEvent() calls reject() on a visible dialog, so the stop runs there again, by
    // then with an empty thread list.
    stopAllUpgrades();
    QDialog::closeEvent(event);
}

// The Escape key arrives here without a close event, so the search check and the stop are needed
// in both places.
void FirmwareBurning::reject()
{
    if (m_searching)
        return;
    stopAllUpgrades();
    QDialog::reject();
}

// ---- table access ----

QCheckBox *FirmwareBurning::rowCheckBox(int row) const
{
    return qobject_cast<QCheckBox *>(ui->tableWidget->cellWidget(row, ColSelect));
}

// Null when the row does not exist or its cell holds no button.
QPushButton *FirmwareBurning::rowButton(int row) const
{
    return qobject_cast<QPushButton *>(ui->tableWidget->cellWidget(row, ColButton));
}

// Compares widget pointers row by row and returns -1 when the sender is no longer in the table.
int FirmwareBurning::rowOfButton(const QObject *button) const
{
    for (int row = 0; row < ui->tableWidget->rowCount(); ++row)
        if (ui->tableWidget->cellWidget(row, ColButton) == button)
            return row;
    return -1;
}

QString FirmwareBurning::cellText(int row, int column) const
{
    const QTableWidgetItem *item = ui->tableWidget->item(row, column);
    // A missing cell reads as an empty text, so callers need no null check.
    return item ? item->text() : QString();
}

// Finds the row that shows `mac` now. The given row is used if its MAC still matches; otherwise
// all rows are searched, so a report for row 2 reaches the device even if it now stands in row 0.
// The result is -1 when the device is not listed.
int FirmwareBurning::checkedRow(int row, const QString &mac) const
{
    if (row >= 0 && row < ui->tableWidget->rowCount() && cellText(row, ColMac) == mac)
        return row;
    for (int r = 0; r < ui->tableWidget->rowCount(); ++r)
        if (cellText(r, ColMac) == mac)
            return r;
    return -1;
}
