// The requests of the detail view: the module write, the adapter's BASIC INFO write, the module
// reset, and the relay of the raw table's writes; each outcome is taken only for the request the
// view has pending.
#include "views/detail/SlaveInfoView.h"

#include "adapter/Adapter.h"
#include "model/ValueRange.h"
#include "views/common/RequestIds.h"
#include "views/rawtable/SlaveAllInfo.h"
#include "widgets/MyWidgets.h"
#include "widgets/UiNotify.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

namespace {
// Every detail view draws its ids from the same two counters: a page shows an adapter or a module
// in more than one view, and each finished signal reaches all of them, so an id must name one
// request of one view.
quint64 s_moduleWriteCounter = 0;
// The counters are plain integers without a lock, so ids must be drawn on one thread, the one the
// widgets live in.
quint64 s_basicInfoCounter = 0;
} // namespace

void SlaveInfoView::warn(const QString &text) const
{
    UiNotify::message(nullptr, tr("警告"), text, false, 210);
}

// Locks the button and the CONFIG-DATA table together, so the rows cannot move away from the image
// being written. Either widget may be absent, and the button's text depends on whether the adapter
// is a manual one.
void SlaveInfoView::setModuleWriteBusy(bool busy)
{
    m_moduleWriteBusy = busy;
    if (m_writeButton) {
        m_writeButton->setEnabled(!busy);
        if (m_staticAdapter)
            m_writeButton->setText(busy ? tr("保存中...") : tr("保存配置"));
        else
            m_writeButton->setText(busy ? tr("设置中...") : tr("设置"));
    }
    if (m_configTable)
        m_configTable->setEnabled(!busy);
}

// Disabling the table also disables the boxes and fields in it, so the pending flags and threshold
// stay as sent until the outcome arrives.
void SlaveInfoView::setBasicInfoBusy(bool busy)
{
    m_basicInfoBusy = busy;
    if (m_basicButton) {
        m_basicButton->setEnabled(!busy);
        m_basicButton->setText(busy ? tr("设置中...") : tr("设置"));
    }
    if (m_basicTable)
        m_basicTable->setEnabled(!busy);
}

void SlaveInfoView::onWriteConfigClicked()
{
    if (!m_module || !m_writeButton || !m_configTable || m_moduleWriteBusy)
        return;
    // Checked on the module itself at the moment of the click, because forcing can begin after the
    // tabs were built.
    if (m_module->isForced()) {
        warn(tr("模块处于强制状态,不可修改参数!"));
        return;
    }
    QString refusal;
    QWidget *focus = nullptr;
    ParameterImage image;
    // An empty result means that a row refused. The message and the widget to focus are both
    // optional, and the warning comes first so that the user ends up in the field to correct.
    if (configTableImage(&refusal, &focus, &image).isEmpty()) {
        if (!refusal.isEmpty())
            warn(refusal);
        if (focus)
            focus->setFocus();
        return;
    }
    issueModuleWrite(image);
}

void SlaveInfoView::issueModuleWrite(const ParameterImage &image)
{
    // The tag becomes part of the id. The module receives the tagged value and onConfigSetFinished
    // compares the whole of it, so both must use m_pendingModuleId and not the bare counter.
    m_pendingModuleId = RequestIds::next(s_moduleWriteCounter) | RequestIds::DetailWriteTag;
    m_pendingModule = m_module;
    // The uuid is copied because the outcome is compared with it later, when the module may no
    // longer exist.
    m_pendingUuid = m_module->uuid();
    // The pending data and the busy state are complete before the request leaves, so any answer
    // finds an id to match.
    setModuleWriteBusy(true);
    // A refusal comes back as a finished signal like any other outcome.
    m_module->requestParamChange(image, m_pendingModuleId);
}

// Puts the outcome in the button's tooltip and opens a warning only for a failed or uncertain
// result that has a message. Plain success therefore never interrupts the user. Without a message,
// success is tested before uncertainty: a failure marked uncertain shows uncertainText, while a
// success marked uncertain shows successText.
void SlaveInfoView::showOutcome(QPushButton *button, bool success, bool uncertain, const QString &message,
                                const QString &successText, const QString &uncertainText, const QString &failureText)
{
    if (button) {
        // Qt renders a tooltip that looks like markup as rich text; escaping makes a message
        // containing "<" appear literally.
        button->setToolTip(!message.isEmpty() ? message.toHtmlEscaped()
                           : success          ? successText
                           : uncertain        ? uncertainText
                                              : failureText);
    }
    if (!message.isEmpty() && (!success || uncertain))
        warn(message);
}

void SlaveInfoView::onConfigSetFinished(qulonglong requestId, QByteArray uuid, bool success, bool uncertain,
                                        QString message)
{
    // The signal also reports the raw table's writes and those of other views on the same module.
    // The id singles out this view's request, the uuid ties it to the module it was sent to, and
    // the busy flag rejects answers that come after a clear.
    if (!m_moduleWriteBusy || requestId != m_pendingModuleId || uuid != m_pendingUuid)
        return;
    // The request is released before the outcome is shown, so the button is usable again when a
    // warning appears.
    setModuleWriteBusy(false);
    m_pendingModule = nullptr;
    m_pendingUuid.clear();
    m_pendingModuleId = 0;
    showOutcome(m_writeButton, success, uncertain, message, tr("参数设置成功。"),
                tr("参数写入结果不确定，请重新读取设备配置。"), tr("参数设置失败。"));
}

void SlaveInfoView::onBasicInfoSetClicked()
{
    if (m_basicInfoBusy || !m_adapter || !m_basicTable)
        return;
    // Without a guard row the choice is 0, and the threshold goes out unchecked.
    const int choice = m_guardBox ? m_guardBox->currentIndex() : 0;
    // The adapter takes the threshold only with the guard of "阈值修改"; then it must be one the
    // adapter accepts, not a text read as 0 or a number cut to 16 bits.
    if (choice != 0) {
        // The loop finds threshold fields by widget type. Choice boxes fail the cast and text rows
        // have no cell widget, so both are skipped; the first field out of range stops the write
        // before an id is drawn or the page is locked.
        for (int row = 0; row < m_basicTable->rowCount(); ++row) {
            auto *edit = qobject_cast<QLineEdit *>(m_basicTable->cellWidget(row, 1));
            const QTableWidgetItem *name = m_basicTable->item(row, 0);
            if (!edit || !name)
                continue;
            if (ValueRange::read(edit->text(), ValueRange::ThresholdMin, ValueRange::ThresholdMax, nullptr)
                != ValueRange::Fits) {
                warn(tr("参数“%1”只允许输入 %2～%3 的整数。")
                         .arg(name->text(), QString::number(ValueRange::ThresholdMin),
                              QString::number(ValueRange::ThresholdMax)));
                edit->setFocus();
                return;
            }
        }
    }
    m_pendingBasicId = RequestIds::next(s_basicInfoCounter);
    setBasicInfoBusy(true);
    m_adapter->requestBasicInfoSet(choice, m_pendingBasicId, m_basicFlags, m_basicThreshold);
}

void SlaveInfoView::onAdapterBasicConfigFinished(qulonglong requestId, bool success, bool uncertain, QString message)
{
    // The id is enough here, without a uuid: it comes from a counter shared by all detail views,
    // and the connection is to the shown adapter alone.
    if (!m_basicInfoBusy || requestId != m_pendingBasicId)
        return;
    setBasicInfoBusy(false);
    m_pendingBasicId = 0;
    showOutcome(m_basicButton, success, uncertain, message, tr("BASIC INFO设置成功。"),
                tr("BASIC INFO写入结果不确定，请重新读取适配器配置。"), tr("BASIC INFO设置失败。"));
}

// A destroyed module sends no finished signal, so a pending write is ended here; otherwise the
// button and table would stay locked. With nothing pending there is nothing to undo, and the tabs
// stay as they are.
void SlaveInfoView::onModuleGone()
{
    if (!m_moduleWriteBusy)
        return;
    setModuleWriteBusy(false);
    m_pendingModule = nullptr;
    m_pendingUuid.clear();
    m_pendingModuleId = 0;
    if (m_writeButton)
        m_writeButton->setToolTip(tr("设备对象已失效，参数设置已终止。"));
}

void SlaveInfoView::onResetButtonClicked()
{
    if (!m_module || !m_resetButton || m_resetting)
        return;
    if (m_module->isForced()) {
        warn(tr("模块处于强制状态,不可复位!"));
        return;
    }
    // State 1 means that this module is the one being reset. Busy with any other state means that
    // the reset belongs to another module.
    if (m_module->isResetBusy() && m_module->resetState() != 1)
        return; // another module of the adapter is being reset
    m_resetting = true;
    m_resetButton->setEnabled(false);
    m_resetButton->setText(tr("复位中..."));
    // If the reset was not started, the module's present state is applied by hand. Without that
    // the button could keep its busy text with no signal to end it.
    if (!m_module->cleanSlaveID())
        onResetStateChanged(m_module->resetState());
}

// State 1 is the running reset and every other value ends it. The button is enabled again only if
// the module still exists, is not local and has a non-zero resetBusyToken.
void SlaveInfoView::onResetStateChanged(int state)
{
    m_resetting = state == 1;
    if (m_resetButton) {
        m_resetButton->setEnabled(!m_resetting && m_module && !m_module->isLocal() && m_module->resetBusyToken());
        m_resetButton->setText(m_resetting ? tr("复位中...") : tr("复位"));
    }
}

// Adds the raw tab and stands between it and the module: the table's edits come in as signals, and
// outcomes go back to it. Without a module the tab is still added, but empty and unconnected.
void SlaveInfoView::addRawTable()
{
    auto *table = new SlaveAllInfo(this);
    m_rawTable = table;
    Slave *module = m_module;
    if (module) {
        // Taken now because the handlers below may run after the module is gone.
        const QByteArray uuid = module->uuid();
        QPointer<SlaveAllInfo> guard(table);
        // The table is told of every finished change of this module, including those of the
        // CONFIG-DATA tab. The id is passed along so that it can tell its own.
        m_moduleConnections << connect(
            module, &Slave::sigParamChangeFinished, table,
            [guard, uuid](qulonglong id, QByteArray from, bool success, bool uncertain, QString message) {
                if (guard && from == uuid)
                    guard->onConfigChangeFinished(id, success, uncertain, message);
            },
            Qt::QueuedConnection);
        m_moduleConnections << connect(
            module, &QObject::destroyed, table,
            [guard] {
                if (guard)
                    guard->abortConfigChange(tr("设备对象已失效，参数修改已终止。"));
            },
            Qt::QueuedConnection);
        const int generation = m_generation;
        // This connection is not in m_moduleConnections, because it ends with the table. Until the
        // removed table is deleted, the generation check keeps its edits from reaching the next
        // module.
        connect(table, &SlaveAllInfo::sigSlaveConfigChange, this,
                [this, generation, uuid, guard](qulonglong id, QByteArray data) {
                    if (!current(generation) || !guard)
                        return;
                    if (!m_module || m_module->uuid() != uuid) {
                        // The table has already issued its request and waits for an answer, so a
                        // refusal is reported under the same id and not dropped.
                        guard->onConfigChangeFinished(id, false, false, tr("目标设备已变化，请重新选择设备后再修改。"));
                        return;
                    }
                    relayRawWrite(id, data);
                });
        table->setAreaUnits(module->bitSize(), module->alignment());
        table->fill(module->stationNumber(), module->configRecord());
    }
    insertTab(qMin(4, count()), table, QStringLiteral("GDB"));
}

void SlaveInfoView::relayRawWrite(qulonglong requestId, const QByteArray &data)
{
    // The size is checked first because fromBytes needs a complete record; a shorter or longer one
    // is answered as a failure and nothing is sent.
    if (data.size() != RIDURURA::Size) {
        m_rawTable->onConfigChangeFinished(requestId, false, false, tr("参数数据长度无效，未执行修改。"));
        return;
    }
    ParameterImage image(RIDURURA::fromBytes(data));
    // The station comes from the module as it is now, whatever the edited bytes held.
    image.setStation(m_module->stationNumber());
    // The table's own id is passed through and m_moduleWriteBusy is left alone.
    // onConfigSetFinished therefore ignores this outcome, and it reaches the table through the
    // connection made in addRawTable.
    m_module->requestParamChange(image, requestId);
}
