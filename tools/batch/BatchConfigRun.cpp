// The run of the batch dialog: the confirmation, one module write at a time by UUID, the outcome
// of each and the summary. The choosing and the plan are in BatchConfigDialog.cpp.
#include "tools/batch/BatchConfigDialog.h"
#include "ui_BatchConfigDialog.h"

#include "model/Slave.h"
#include "widgets/UiNotify.h"

#include <QCloseEvent>
#include <QTableWidgetItem>

// Nothing is sent until the plan is built and the user answers Yes; No is the default button. The
// write total in the question is the sum over the planned modules, so 3 modules with 4 items each
// show 12.
void BatchConfigDialog::onStartClicked()
{
    if (m_running)
        return;
    QString error;
    if (!buildPlan(&error)) {
        UiNotify::message(this, tr("批量配置"), error, false, 0);
        return;
    }
    int writes = 0;
    for (const BatchPlanEntry &e : m_plan)
        writes += e.writeCount;
    const QString question =
        tr("将向 %1 个模块写入 %2 项 CONFIG-DATA 参数，各模块仅写入自身同名参数。\n跳过 %3 个无适用参数的模块。\n下发期间请保持总线连接，是否继续？")
            .arg(QString::number(m_plan.size()), QString::number(writes), QString::number(m_skippedRows.size()));
    if (UiNotify::question(this, tr("确认批量下发"), question, QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
        != QMessageBox::Yes) {
        m_plan.clear();
        return;
    }
    m_stopRequested = false;
    m_currentIndex = m_successCount = m_failedCount = m_uncertainCount = 0;
    ui->progressBar->setRange(0, m_plan.size());
    ui->progressBar->setValue(0);
    // The three loops go from general to specific and later ones overwrite earlier ones: each row
    // is first marked unselected, then the skipped rows and the planned rows get their own text.
    for (int row = 0; row < ui->targetTable->rowCount(); ++row)
        setResultCell(row, tr("未选择"), QStringLiteral("#667085"));
    for (int row : qAsConst(m_skippedRows))
        setResultCell(row, tr("跳过：无适用参数"), QStringLiteral("#667085"));
    for (const BatchPlanEntry &e : qAsConst(m_plan))
        setResultCell(e.row, tr("等待中"), QStringLiteral("#667085"));
    // Must come before startNextTarget, which returns at once while m_running is false.
    setRunning(true);
    ui->summaryLabel->setText(tr("批量任务已开始，将按 UUID 逐台下发。"));
    startNextTarget();
}

// Zero is left out because m_pendingRequestId uses it for "nothing pending". The first call gives
// 0x4000000000000001.
qulonglong BatchConfigDialog::nextRequestId()
{
    if (++m_requestCounter == 0)
        m_requestCounter = 1;
    // Top bits 01 mark the batch dialog's requests, so other issuers' results never match.
    return (m_requestCounter & ~(quint64(3) << 62)) | (quint64(1) << 62);
}

// Going through the event loop lets clicks on the stop button be handled between modules, and
// keeps a row of failing modules from nesting startNextTarget calls.
void BatchConfigDialog::postNextTarget()
{
    QTimer::singleShot(0, this, &BatchConfigDialog::startNextTarget);
}

void BatchConfigDialog::showProgress(int done)
{
    ui->progressBar->setValue(done);
    ui->progressLabel->setText(tr("下发进度 %1/%2").arg(done).arg(m_plan.size()));
}

// One step of the run: it ends the batch, fails the current module and posts the next step, or
// sends one request. After a request the run waits for onTargetFinished or onRequestTimeout to
// carry it on.
void BatchConfigDialog::startNextTarget()
{
    if (!m_running)
        return;
    if (m_stopRequested || m_currentIndex >= m_plan.size()) {
        finishBatch(m_stopRequested);
        return;
    }
    const BatchPlanEntry &entry = m_plan.at(m_currentIndex);
    Slave *module = entry.target.data();
    // Time has passed since the plan was made, so the module may be deleted, carry another UUID or
    // have left a usable state. The null test has to stay first. No request is pending on this
    // path, so the timer is not involved.
    if (!module || module->uuid() != entry.uuid || !stateProblem(module).isEmpty()) {
        ++m_failedCount;
        setResultCell(entry.row, tr("失败：设备状态已变化"), QStringLiteral("#B42318"));
        ++m_currentIndex;
        ui->progressBar->setValue(m_currentIndex);
        postNextTarget();
        return;
    }
    // The pending id, the UUID and the timer are set before the request goes out, so a report that
    // arrives during the call is still matched and stops the timer.
    m_pendingRequestId = nextRequestId();
    m_pendingUuid = entry.uuid;
    setResultCell(entry.row, tr("下发中..."), QStringLiteral("#175CD3"));
    ui->progressLabel->setText(tr("下发进度 %1/%2").arg(m_currentIndex).arg(m_plan.size()));
    m_requestTimer.start();
    module->requestParamChange(entry.image, m_pendingRequestId);
}

void BatchConfigDialog::onTargetFinished(qulonglong requestId, QByteArray uuid, bool success, bool uncertain,
                                         QString message)
{
    // A report counts only for the request now waiting. After a timeout the pending id is 0, which
    // nextRequestId never returns, so a late report changes neither the counters nor the next
    // module's row.
    if (!m_running || requestId != m_pendingRequestId || uuid != m_pendingUuid || m_currentIndex >= m_plan.size())
        return;
    m_requestTimer.stop();
    const BatchPlanEntry &entry = m_plan.at(m_currentIndex);
    // Uncertain outweighs success: a report with both flags set is counted as uncertain.
    if (success && !uncertain) {
        ++m_successCount;
        setResultCell(entry.row, tr("成功：%1 项，跳过 %2 项").arg(entry.writeCount).arg(entry.skipCount),
                      QStringLiteral("#16803C"));
    } else if (uncertain) {
        ++m_uncertainCount;
        setResultCell(entry.row, message.isEmpty() ? tr("结果不确定") : tr("结果不确定：%1").arg(message),
                      QStringLiteral("#B54708"));
    } else {
        ++m_failedCount;
        setResultCell(entry.row, message.isEmpty() ? tr("失败") : tr("失败：%1").arg(message), QStringLiteral("#B42318"));
    }
    ++m_currentIndex;
    m_pendingRequestId = 0;
    m_pendingUuid.clear();
    showProgress(m_currentIndex);
    postNextTarget();
}

// A missing report does not tell whether the module took the values, so it counts as uncertain,
// and the batch stops instead of going on to the next module.
void BatchConfigDialog::onRequestTimeout()
{
    if (!m_running || m_currentIndex >= m_plan.size())
        return;
    ++m_uncertainCount;
    setResultCell(m_plan.at(m_currentIndex).row, tr("结果不确定：等待超时"), QStringLiteral("#B54708"));
    // Moving past this row first keeps finishBatch from overwriting its timeout text with the
    // cancelled text.
    ++m_currentIndex;
    m_stopRequested = true;
    finishBatch(true);
}

void BatchConfigDialog::finishBatch(bool stopped)
{
    m_requestTimer.stop();
    if (stopped)
        for (int i = m_currentIndex; i < m_plan.size(); ++i)
            setResultCell(m_plan.at(i).row, tr("已取消"), QStringLiteral("#667085"));
    // Every module dealt with is in exactly one of the three counters. With 5 planned, 2 successes
    // and then a timeout, done is 3, the last two rows become cancelled and the summary reports 2
    // not run.
    const int done = m_successCount + m_failedCount + m_uncertainCount;
    showProgress(done);
    if (stopped)
        ui->summaryLabel->setText(
            tr("批量任务已停止：成功 %1，失败 %2，结果不确定 %3，未执行 %4，跳过 %5 个无适用参数的模块。")
                .arg(m_successCount)
                .arg(m_failedCount)
                .arg(m_uncertainCount)
                .arg(m_plan.size() - done)
                .arg(m_skippedRows.size()));
    else
        ui->summaryLabel->setText(tr("批量任务完成：成功 %1，失败 %2，结果不确定 %3，跳过 %4 个无适用参数的模块。")
                                      .arg(m_successCount)
                                      .arg(m_failedCount)
                                      .arg(m_uncertainCount)
                                      .arg(m_skippedRows.size()));
    m_pendingRequestId = 0;
    m_pendingUuid.clear();
    setRunning(false);
}

void BatchConfigDialog::setRunning(bool running)
{
    m_running = running;
    for (QWidget *w : std::initializer_list<QWidget *>{ui->targetTable, ui->parameterTable, ui->selectCompatibleButton,
                                                       ui->clearSelectionButton, ui->startButton})
        w->setEnabled(!running);
    ui->startButton->setText(running ? tr("下发中...") : tr("重新下发"));
    // onCancelClicked disables this button while a stop is pending, so it is enabled again here;
    // outside a run it serves as the close button.
    ui->cancelButton->setEnabled(true);
    ui->cancelButton->setText(running ? tr("停止后续") : tr("关闭"));
}

void BatchConfigDialog::onCancelClicked()
{
    if (!m_running) {
        close();
        return;
    }
    // Only a flag is set: the write in progress is left to finish, and startNextTarget ends the
    // batch when it next runs.
    m_stopRequested = true;
    ui->cancelButton->setEnabled(false);
    ui->summaryLabel->setText(tr("正在停止批量任务，当前设备完成后不再下发后续模块。"));
}

void BatchConfigDialog::closeEvent(QCloseEvent *event)
{
    // During a run a close request becomes a stop request, and the dialog stays to receive the
    // outstanding report. It has to be closed again once the run has ended.
    if (m_running) {
        m_stopRequested = true;
        ui->summaryLabel->setText(tr("正在停止批量任务，当前设备完成后不再下发后续模块。"));
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}
