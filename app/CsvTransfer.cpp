/*
 * Exports an adapter's module configuration to CSV and imports it again, doing the adapter's part
 * in its own thread and the dialogs in the GUI thread. An import goes from importCsv to
 * importFile, whose worker fills an Outcome; the callback then either finishes a manual import,
 * whose modules already exist, or asks the user and confirms a plan. The controller's
 * csvImportRunning flag and its csv-import request mark span all these steps. Each path that stops
 * early must therefore release them, and a plan opened in the adapter must be either confirmed or
 * cancelled.
 */
#include "app/CsvTransfer.h"

#include "adapter/Adapter.h"
#include "adapter/AdapterBatchTypes.h"
#include "app/AdapterCall.h"
#include "app/AdapterManage.h"
#include "app/AdapterMessages.h"
#include "app/SlaveConfigCsv.h"
#include "app/StatusProgress.h"
#include "model/Slave.h"
#include "views/page/MainProductView.h"
#include "views/page/SlaveMainWindow.h"
#include "widgets/UiNotify.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QMessageBox>

#include <atomic>

namespace {

constexpr int MaxListed = 8;

void warn(const QString &text)
{
    UiNotify::message(nullptr, QObject::tr("警告"), text, false, 0);
}

// Separate keys, so an export with UIDs and one without can wait at the same time, while a repeat
// of either is refused.
QString exportAction(bool withUid)
{
    return withUid ? QStringLiteral("csv-export-uid") : QStringLiteral("csv-export");
}

// Goes over the whole list, not just the row last added, and replaces any UUID that is not exactly
// 12 bytes long. Modules with a 12-byte UUID keep it.
void giveHandMadeUuids(Adapter *adapter)
{
    for (Slave *s : adapter->slaveList())
        if (s->uuid().size() != 12)
            s->setUuid(CsvTransfer::handMadeUuid(adapter));
}

QString planModelText(const QStringList &fields, bool withUid)
{
    QString model = fields.value(0).trimmed();
    // Only one leading # is dropped, and only for files without UIDs: #A becomes A and ##A becomes
    // #A.
    if (!withUid && model.startsWith(QLatin1Char('#')))
        model.remove(0, 1);
    return model;
}

} // namespace

// What an import found in the adapter's thread, handed back to the GUI thread.
struct CsvTransfer::Outcome
{
    // Starts as a failure, so an Outcome nobody filled in cannot pass for a file that was read.
    SlaveConfigCsv::ReadResult::Outcome file = SlaveConfigCsv::ReadResult::CannotOpen;
    bool begun = false;
    int successes = 0;
    QStringList errors;
    QList<QByteArray> planUuids;
    // The plan stands and waits for the user's word; otherwise it was dropped already.
    bool planReady = false;
};

// Being a child of the controller, this object is deleted with it, so m_controller stays valid for
// its lifetime.
CsvTransfer::CsvTransfer(AdapterManage *controller) : QObject(controller), m_controller(controller)
{
    connect(this, &CsvTransfer::importProgress, this,
            [this](int done, int total) { StatusProgress::progress(this, done, total); });
}

// Bytes 0 to 7 hold the time and bytes 8 to 11 the number, both with the high byte first. A time
// of 1700000000000 ms with number 1 gives 00 00 01 8B CF E5 68 00 00 00 00 01. The number is
// atomic because this can be called from more than one thread.
QByteArray CsvTransfer::handMadeUuid(Adapter *adapter)
{
    // The creation time in milliseconds and a running number.
    static std::atomic<quint32> serial{1};
    // A reserved or already used value goes round again. The number has moved on by then, so the
    // next candidate differs even within the same millisecond. Without an adapter there is nothing
    // to compare with, and the first allowed value is returned.
    for (;;) {
        QByteArray id(12, '\0');
        const quint64 ms = quint64(QDateTime::currentMSecsSinceEpoch());
        const quint32 n = serial.fetch_add(1);
        for (int i = 0; i < 8; ++i)
            id[i] = char((ms >> (8 * (7 - i))) & 0xFF);
        for (int i = 0; i < 4; ++i)
            id[8 + i] = char((n >> (8 * (3 - i))) & 0xFF);
        if (id == QByteArray(12, '\0') || id == QByteArray(12, char(0xFF)))
            continue;
        if (!adapter || !adapter->findSlaveByUuid(id))
            return id;
    }
}

// --- export -------------------------------------------------------------------------------------

void CsvTransfer::exportCsv(bool withUid)
{
    AdapterManage *c = m_controller;
    Adapter *a = c->adapter;
    if (!a)
        return;
    const QString action = exportAction(withUid);
    if (!c->beginRequest(action)) {
        warn(AdapterManage::requestWaitingText());
        return;
    }
    const bool posted = AdapterCall::request<QStringList>(
        a, this, [a, withUid] { return a->csvExportLines(withUid); },
        [this, withUid, action](bool ran, QStringList lines) {
            // Released first, whether or not the work ran, so the tab no longer shows a wait while
            // the save dialog is open.
            m_controller->endRequest(action);
            if (!ran)
                return;
            if (lines.isEmpty()) {
                warn(tr("没有可导出的从站配置。"));
                return;
            }
            const QString path =
                UiNotify::saveFileName(m_controller->page, QStringLiteral("Export excel file"),
                                       QCoreApplication::applicationDirPath(), QStringLiteral("Files (*.csv)"));
            if (path.isEmpty())
                return;
            if (!SlaveConfigCsv::write(path, withUid, lines)) {
                warn(tr("无法创建CSV文件。"));
                return;
            }
            m_controller->addLine(3, tr("导出从站配置数据成功!"));
            emit m_controller->sigCsvExported();
        });
    if (!posted)
        c->endRequest(action);
}

// --- import -------------------------------------------------------------------------------------

void CsvTransfer::importCsv()
{
    AdapterManage *c = m_controller;
    if (!c->adapter)
        return;
    if (c->csvImportRunning) {
        warn(tr("已有CSV导入任务正在进行，请稍后重试。"));
        return;
    }
    // Set before the dialog opens, so a second import is refused while the user is still choosing
    // a file. Cancelling the dialog clears it again.
    c->csvImportRunning = true;
    const QString path = UiNotify::openFileName(c->page, QStringLiteral("Import excel file"),
                                                QCoreApplication::applicationDirPath(), QStringLiteral("Files (*.csv)"));
    if (path.isEmpty()) {
        c->csvImportRunning = false;
        return;
    }
    importFile(path);
}

// The common end of an import that goes no further. The callers run it before showing a warning,
// so the tab is free again while the message is up.
void CsvTransfer::endImport()
{
    m_controller->csvImportRunning = false;
    m_controller->endRequest(QStringLiteral("csv-import"));
    StatusProgress::finish(this);
}

void CsvTransfer::importFile(const QString &path)
{
    AdapterManage *c = m_controller;
    Adapter *a = c->adapter;
    const bool manual = c->staticAdapter != 0;
    // The worker may still report progress after this object is gone, so it carries a guarded
    // pointer instead of this.
    QPointer<QObject> self(this);
    // Reading the file, every row and the plan's check are one piece of work in the adapter's
    // thread: rows are never interleaved with other work there, and the window never waits.
    auto work = [a, path, manual, self] {
        Outcome o;
        const SlaveConfigCsv::ReadResult file = SlaveConfigCsv::read(path);
        o.file = file.outcome;
        // Leaves before a plan is begun, so an unreadable file leaves nothing to cancel.
        if (file.outcome != SlaveConfigCsv::ReadResult::Ok)
            return o;
        const bool withUid = file.withUid;
        if (!manual) {
            o.begun = a->beginCsvPlan();
            if (!o.begun)
                return o;
        }
        const int total = file.rows.size();
        int done = 0;
        for (const SlaveConfigCsv::Row &row : file.rows) {
            const QString line = SlaveConfigCsv::planLine(row.fields);
            QString type;
            QString matched;
            int station = 0;
            // The adapter's add calls return true on failure, hence the name.
            bool failed = true;
            if (manual) {
                failed = a->addCsvStaticSlave(line, &type, &matched, &station, withUid);
                if (!failed) {
                    // The plan line carries a model text with its commas replaced; the module
                    // keeps the text of the file.
                    const QByteArray uuid =
                        withUid ? QByteArray::fromHex(row.fields.value(8).trimmed().toLatin1()) : QByteArray();
                    // With UIDs the module is found by the hex UUID in field 8, otherwise by the
                    // station number that the add call filled in.
                    if (Slave *s = withUid ? a->findSlaveByUuid(uuid) : a->findSlaveBySid(station))
                        s->setModelName(planModelText(row.fields, withUid));
                    giveHandMadeUuids(a);
                }
                if (failed)
                    o.errors << tr("第%1行：站号%2，数据格式错误。").arg(row.line).arg(station);
            } else {
                failed = a->addCsvPlanLine(line, &type, &matched, &station, withUid);
                if (failed)
                    o.errors << tr("第%1行：站号%2，未匹配在线设备或数据格式错误。").arg(row.line).arg(station);
            }
            if (!failed)
                ++o.successes;
            // Counts refused rows too. A file of 1200 rows reports at 500, 1000 and 1200.
            if (++done % ProgressRows == 0 || done == total)
                AdapterCall::toGui(self, [self, done, total] {
                    // Looked up again in the GUI thread, because the object may have been deleted
                    // between posting and delivery.
                    if (auto *t = qobject_cast<CsvTransfer *>(self.data()))
                        emit t->importProgress(done, total);
                });
        }
        if (manual)
            return o;
        // The plan as a whole is checked only when each row was accepted. After a row error
        // planUuids stays empty, and the row errors alone are reported.
        if (o.errors.isEmpty()) {
            o.errors << a->validateCsvPlan();
            o.planUuids = a->csvPlanUuids();
        }
        // The counts must agree as well: three accepted rows that yield only two UUIDs refuse the
        // plan, so nothing is sent for a file that does not map row by row to modules.
        o.planReady = o.errors.isEmpty() && o.successes > 0 && o.planUuids.size() == o.successes;
        if (!o.planReady)
            a->cancelCsvPlan();
        return o;
    };
    c->beginRequest(QStringLiteral("csv-import"));
    const bool posted = AdapterCall::request<Outcome>(a, this, std::move(work), [this, manual](bool ran, Outcome o) {
        if (!ran) {
            endImport();
            warn(tr("CSV导入计划校验任务执行失败。"));
            return;
        }
        // Tested before anything else in the Outcome, since the other fields are filled only after
        // the file was read successfully.
        switch (o.file) {
        case SlaveConfigCsv::ReadResult::CannotOpen:
            endImport();
            warn(tr("无法打开CSV文件。"));
            return;
        case SlaveConfigCsv::ReadResult::BadHeader:
            endImport();
            warn(tr("CSV表头或字段数量不正确，未导入任何配置。"));
            return;
        case SlaveConfigCsv::ReadResult::NoRows:
            endImport();
            warn(tr("CSV中没有设备配置数据。"));
            return;
        case SlaveConfigCsv::ReadResult::Ok:
            break;
        }
        if (manual)
            finishManualImport(o);
        else
            finishPlanImport(o);
    });
    if (!posted) {
        endImport();
        warn(tr("CSV导入计划校验任务执行失败。"));
    }
}

void CsvTransfer::finishManualImport(const Outcome &o)
{
    // Rows that were accepted stay on the adapter even if others failed; a manual import has no
    // plan to take back.
    endImport();
    // The page shows what the import made as soon as it ends, also when some rows were refused.
    if (o.successes > 0 || o.errors.isEmpty()) {
        m_controller->onResSVG(1);
        emit m_controller->sigCsvImported();
    }
    if (o.errors.isEmpty())
        return;
    QString text = tr("CSV导入校验未通过：成功%1行，失败%2行。").arg(o.successes).arg(o.errors.size());
    for (int i = 0; i < o.errors.size() && i < MaxListed; ++i)
        text += QLatin1Char('\n') + o.errors.at(i);
    warn(text);
}

void CsvTransfer::finishPlanImport(const Outcome &o)
{
    if (!o.begun) {
        endImport();
        warn(tr("已有CSV导入任务正在进行，请稍后重试。"));
        return;
    }
    // The worker has already cancelled the plan in this case, so only the tab's state needs
    // releasing.
    if (!o.planReady) {
        endImport();
        warn(AdapterMessages::withFailures(tr("CSV导入校验未通过，本次未下发任何配置。"), o.errors, false));
        return;
    }
    // The plan stays open in the adapter while the question is up. No is the default, and any
    // answer but Ok drops the plan.
    const auto answer = UiNotify::question(m_controller->page, tr("提示"),
                                           tr("已匹配%1台设备，是否开始批量配置？").arg(o.planUuids.size()),
                                           QMessageBox::Ok | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Ok) {
        cancelPlan();
        endImport();
        return;
    }
    confirmPlan(o.planUuids);
}

// Expects a plan that is still open in the adapter. confirmCsvPlan reports success as an empty
// string; any other text is the reason shown to the user.
void CsvTransfer::confirmPlan(const QList<QByteArray> &planUuids)
{
    Adapter *a = m_controller->adapter;
    const bool posted = AdapterCall::request<QString>(
        a, this, [a] { return a->confirmCsvPlan(); },
        [this, planUuids](bool ran, QString error) {
            AdapterManage *c = m_controller;
            if (ran && error.isEmpty()) {
                // Releases the wait and the progress but, unlike endImport, leaves
                // csvImportRunning set, because the import now continues as a download.
                c->endRequest(QStringLiteral("csv-import"));
                StatusProgress::finish(this);
                c->csvPlanUuids.clear();
                // The list is rebuilt and the modules are marked as configuring before
                // downloadConfig starts, so both are in place when it runs.
                for (const QByteArray &uuid : planUuids) {
                    c->csvPlanUuids << uuidText(uuid);
                    if (SlaveMainWindow *body = c->slaveMainWindow())
                        body->setSlaveConfiguring(uuid, true);
                }
                c->downloadConfig();
                return;
            }
            // Reached when the work did not run and also when the adapter refused the plan; both
            // leave a plan to cancel.
            cancelPlan();
            endImport();
            warn(ran ? error : tr("CSV批量配置任务启动失败。"));
        });
    if (!posted) {
        cancelPlan();
        endImport();
        warn(tr("CSV批量配置任务启动失败。"));
    }
}

void CsvTransfer::cancelPlan()
{
    m_controller->cancelCsvPlanInAdapter();
}
