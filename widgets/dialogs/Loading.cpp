/*
 * Shows one modal overlay for scans, configuration and downloads, its bar either busy or counting.
 * A start method shows it and sets the range, step calls advance the bar and restart the watchdog,
 * and hideLading() ends it. If the watchdog runs out first, onProcess() sets m_timedOut, without
 * which closeEvent() refuses to close. A bar maximum of 0 marks the busy state, which the step
 * methods test before they count.
 */
#include "widgets/dialogs/Loading.h"

#include "widgets/dialogs/MessageBox.h"
#include "ui_Loading.h"

#include <QCloseEvent>
#include <QTimer>

#include <algorithm>

Loading::Loading(QWidget *parent) : QDialog(parent), ui(new Ui::Loading), m_watchdog(new QTimer(this))
{
    ui->setupUi(this);
    CommonDialogs::applySheetFlags(this, false);
    setWindowOpacity(0.4);
    m_watchdog->setObjectName(QStringLiteral("watchdog"));
    m_watchdog->setSingleShot(false);
    connect(m_watchdog, &QTimer::timeout, this, &Loading::onProcess);
}

Loading::~Loading() { delete ui; }

void Loading::setStatus(const QString &text, bool repaintNow)
{
    ui->label_2->setText(text);
    if (repaintNow)
        ui->label_2->repaint();
}

void Loading::setBusy()
{
    ui->progressBar->setRange(0, 0);
    ui->progressBar->setValue(0);
}

void Loading::startRange(int maximum)
{
    ui->progressBar->setRange(0, maximum);
    // setRange() keeps a value that still fits, so the count is put back to 0.
    ui->progressBar->setValue(0);
}

void Loading::showModal()
{
    setWindowOpacity(0.9);
    setWindowModality(Qt::ApplicationModal);
    show();
}

void Loading::showLading()
{
    m_timedOut = false;
    setBusy();
    setStatus(tr("开始加载从站,请稍后！"));
    showModal();
    m_watchdog->start(kStepWatchdogMs);
}

void Loading::startSlaveScan(int total)
{
    m_timedOut = false;
    if (isHidden())
        showLading();
    // 200 stations count as 128; 0 or less gets a range of 1 below, since a maximum of 0 would
    // mean busy.
    total = std::min(total, kMaxStations);
    if (total <= 0) {
        startRange(1);
        setStatus(tr("未发现从站，请稍后！"));
    } else {
        startRange(total);
        setStatus(tr("开始扫描从站，共%1个，请稍后！").arg(total));
    }
    m_watchdog->start(kStepWatchdogMs);
}

void Loading::startConfigProgress(int total)
{
    m_timedOut = false;
    if (isHidden())
        showLading();
    total = std::clamp(total, 0, kMaxStations);
    startRange(total == 0 ? 1 : total);
    setStatus(tr("开始配置站号，共%1个从站，请稍后！").arg(total));
    m_watchdog->start(kStepWatchdogMs);
}

void Loading::startDownloadConfig()
{
    m_timedOut = false;
    showModal();
    setBusy();
    setStatus(tr("正在下载组态配置，请稍后！"), true);
    // A download reports no steps, so it has no time-out.
    m_watchdog->stop();
}

// Divides by the maximum, so callers make sure that it is above 0. With 3 of 8 reached, a count of
// 2 shows 5/8 and 62%; a count past the end stops at 8.
void Loading::step(const QString &format, int count)
{
    const int maximum = ui->progressBar->maximum();
    const int reached = ui->progressBar->value() + count;
    const int value = std::min(reached, maximum);
    ui->progressBar->setValue(value);
    setStatus(format.arg(value).arg(maximum).arg(value * 100 / maximum));
    if (reached >= maximum) {
        ui->progressBar->repaint();
        ui->label_2->repaint();
    }
}

void Loading::setLoadNumber()
{
    setLoadSteps(1);
}

void Loading::setLoadSteps(int count)
{
    if (ui->progressBar->maximum() <= 0 || count <= 0)
        return;
    step(tr("正在扫描从站：%1/%2（%3%），请稍后！"), count);
    m_watchdog->start(kStepWatchdogMs);
}

// Ignored while the overlay is hidden, so that a late report does not start the watchdog.
void Loading::preparing(const QString &text, bool repaintNow)
{
    if (!isVisible())
        return;
    m_timedOut = false;
    setBusy();
    setStatus(text, repaintNow);
    m_watchdog->start(kPreparingWatchdogMs);
}

// Unlike the overload without argument, this advances nothing: n only goes into the text.
void Loading::setLoadNumber(int n)
{
    preparing(tr("ZB数据准备中%1,请稍后！").arg(n));
}

void Loading::setDiscoveredSlaveCount(int n)
{
    preparing(tr("正在扫描从站，已发现%1个，请稍后！").arg(std::clamp(n, 0, kMaxStations)), true);
}

void Loading::setLoadConfigNumber()
{
    if (ui->progressBar->maximum() <= 0)
        setStatus(tr("正在设置从站,请稍后！"));
    else
        step(tr("正在配置站号：%1/%2（%3%），请稍后！"));
    m_watchdog->start(kStepWatchdogMs);
}

void Loading::hideLading()
{
    startRange(100);
    // hide() does not go through closeEvent(), so it works without a time-out too.
    hide();
    m_watchdog->stop();
}

void Loading::onProcess()
{
    m_timedOut = true;
    startRange(100);
    setStatus(tr("加载数据超时，请检查设备！"));
    // The timer repeats, so it is stopped here to report once.
    m_watchdog->stop();
}

void Loading::reject()
{
    // Esc must never take the overlay away while an operation runs.
}

void Loading::closeEvent(QCloseEvent *event)
{
    if (!m_timedOut) {
        event->ignore();
        return;
    }
    ui->progressBar->setValue(0);
    // QDialog::closeEvent() would call reject(), which is empty here, and then keep the dialog
    // open, so the event is accepted directly.
    event->accept();
}
