/*
 * Copies chosen parameter values of a reference module to other modules of the same model,
 * matching parameters by trimmed name. The static helpers work on copied item lists and decide
 * what is writable and unambiguous. The ticked rows of the target table determine which parameter
 * rows are enabled, and both tables together feed the summary and the start button, so they are
 * refreshed in that order. m_populating keeps the tables' own itemChanged signals from starting
 * further refreshes. buildPlan then checks everything again and turns the choice into one complete
 * parameter image per target.
 */
#include "tools/batch/BatchConfigDialog.h"
#include "ui_BatchConfigDialog.h"

#include "model/ItemInfo.h"
#include "model/ParameterImage.h"
#include "model/Slave.h"
#include "model/ValueRange.h"
#include "widgets/ParameterEditors.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QSet>
#include <QTableWidgetItem>

namespace {

const QString configDataGroup = QStringLiteral("CONFIG-DATA");

QColor colour(const char *name)
{
    return QColor(QLatin1String(name));
}

// Two uppercase hex digits per byte, so a 12-byte UUID gives 24 characters; an empty one is shown
// as "--".
QString uuidText(const QByteArray &uuid)
{
    return uuid.isEmpty() ? QStringLiteral("--") : QString::fromLatin1(uuid.toHex().toUpper());
}

} // namespace

// The upper limit of 32 bits matches the quint32 in which values are passed on to the plan.
// Station, input and output parameters are left out even when their flag says writable.
bool BatchConfigItem::isWritable() const
{
    return writableFlag == 1 && paramType != PARAM_SID && paramType != PARAM_INPUT && paramType != PARAM_OUTPUT
           && style != STYLE_LABEL && bitLength >= 1 && bitLength <= 32;
}

// --- item lists ------------------------------------------------------------------------------

QList<BatchConfigItem> BatchConfigDialog::configItems(Slave *module)
{
    QList<BatchConfigItem> out;
    if (!module)
        return out;
    // The callback copies what it needs into plain values, so the returned list holds no pointers
    // into the module's groups. A null module or a missing group gives an empty list.
    module->inspectGroups([&](const Slave::ItemGroups *groups) {
        if (!groups)
            return;
        const ItemsInfo *group = groups->value(configDataGroup);
        if (!group)
            return;
        for (const ItemInfo *item : group->items) {
            if (!item)
                continue;
            BatchConfigItem copy;
            copy.name = item->name;
            // Both spellings are kept: the trimmed name is used for matching, the original one for
            // display and messages.
            copy.trimmedName = item->name.trimmed();
            copy.writableFlag = item->writable;
            copy.paramType = item->paramType;
            copy.style = item->style;
            copy.bitLength = item->bitLength;
            copy.bitAddress = item->bitAddress;
            copy.value = ZarnBase::valueToInt(item->value);
            copy.enumMap = item->enumMap;
            out.append(copy);
        }
    });
    return out;
}

QList<BatchConfigItem> BatchConfigDialog::writableConfigItems(const QList<BatchConfigItem> &items)
{
    QList<BatchConfigItem> out;
    for (const BatchConfigItem &item : items)
        if (item.isWritable())
            out.append(item);
    return out;
}

// Returns every match rather than the first, so callers can recognise a duplicate name by a size
// above 1. The name must already be trimmed, and an empty name matches nothing.
QList<BatchConfigItem> BatchConfigDialog::sameNameConfigItems(const QList<BatchConfigItem> &items,
                                                              const QString &name)
{
    QList<BatchConfigItem> out;
    if (name.isEmpty())
        return out;
    for (const BatchConfigItem &item : items)
        if (item.trimmedName == name)
            out.append(item);
    return out;
}

// Returns the index of the only item with the template's name, or -1 if there is none, if there
// are several, or if the one found is not writable. Duplicates count even when just one of them is
// writable, because the name alone then no longer says which is meant.
int BatchConfigDialog::matchTargetItem(const QList<BatchConfigItem> &items, const BatchConfigItem &templateItem)
{
    if (templateItem.trimmedName.isEmpty())
        return -1;
    int found = -1;
    for (int i = 0; i < items.size(); ++i) {
        if (items.at(i).trimmedName != templateItem.trimmedName)
            continue;
        if (found >= 0)
            return -1;
        found = i;
    }
    return found >= 0 && items.at(found).isWritable() ? found : -1;
}

// Counts the distinct names of the reference's writable items that the module has too. With
// requireWritable the name must also be unique on both sides and writable in the module. Example:
// the reference has writable A, A and B, the module has writable A and B. The plain count is 2,
// the strict count is 1, because A is ambiguous in the reference.
int BatchConfigDialog::countSameNameParameters(const QList<BatchConfigItem> &reference,
                                               const QList<BatchConfigItem> &module, bool requireWritable)
{
    QSet<QString> seen;
    int count = 0;
    for (const BatchConfigItem &item : writableConfigItems(reference)) {
        const QString &name = item.trimmedName;
        if (name.isEmpty() || seen.contains(name))
            continue;
        seen.insert(name);
        const QList<BatchConfigItem> own = sameNameConfigItems(module, name);
        if (!requireWritable) {
            count += own.isEmpty() ? 0 : 1;
        } else if (own.size() == 1 && own.first().isWritable() && sameNameConfigItems(reference, name).size() == 1) {
            ++count;
        }
    }
    return count;
}

// Checks a value against the limits of the target itself, which may depend on its model and the
// parameter name as well as on the bit length. The error pointer is written without a check, so it
// must not be null.
bool BatchConfigDialog::validateConfigValue(Slave *module, const BatchConfigItem &item, quint32 value,
                                            QString *error)
{
    const quint64 maximum = ModuleRules::parameterMax(module ? module->moduleIdent() : QString(),
                                                      item.trimmedName, item.bitLength);
    const int station = module ? module->stationNumber() : 0;
    if (value > maximum) {
        *error = tr("站号 %1 的参数“%2”必须位于 0～%3，当前值为 %4。")
                     .arg(QString::number(station), item.name, QString::number(maximum), QString::number(value));
        return false;
    }
    // The map has int keys, so values above INT_MAX are refused before the cast; 0xFFFFFFFF would
    // otherwise turn into -1 and could match a key of that value.
    if (!item.enumMap.isEmpty() && (value > quint32(INT_MAX) || !item.enumMap.contains(int(value)))) {
        *error = tr("站号 %1 的参数“%2”不支持枚举值 %3。").arg(QString::number(station), item.name, QString::number(value));
        return false;
    }
    return true;
}

// --- dialog ----------------------------------------------------------------------------------

BatchConfigDialog::BatchConfigDialog(Slave *reference, const QList<Slave *> &modules, QWidget *parent)
    : QDialog(parent), ui(new Ui::BatchConfigDialog), m_referenceModule(reference)
{
    ui->setupUi(this);
    // Closing deletes the dialog, so it has to be created with new, and callers must not use their
    // pointer after it has closed.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(Qt::WindowModal);

    const QString station = reference ? QString::number(reference->stationNumber()) : QStringLiteral("--");
    const QString model = reference ? reference->modelName() : tr("未知模块");
    const QString uuid = uuidText(reference ? reference->uuid() : QByteArray());
    ui->referenceLabel->setTextFormat(Qt::PlainText);
    ui->referenceLabel->setText(tr("参考模块：站号 %1 · %2 · UUID %3").arg(station, model, uuid));

    ui->targetTable->setColumnCount(6);
    ui->targetTable->setHorizontalHeaderLabels(
        {tr("选择"), tr("站号"), tr("模块类型"), tr("UUID"), tr("同名参数"), tr("下发结果")});
    ui->targetTable->verticalHeader()->hide();
    for (int c = 0; c < 6; ++c)
        ui->targetTable->horizontalHeader()->setSectionResizeMode(
            c, c == UuidColumn ? QHeaderView::Stretch : QHeaderView::ResizeToContents);
    ui->parameterTable->setColumnCount(4);
    ui->parameterTable->setHorizontalHeaderLabels({tr("同步"), tr("参数名称"), tr("模板值"), tr("适用模块")});
    ui->parameterTable->verticalHeader()->hide();
    for (int c = 0; c < 4; ++c)
        ui->parameterTable->horizontalHeader()->setSectionResizeMode(
            c, c == 1 || c == 2 ? QHeaderView::Stretch : QHeaderView::ResizeToContents);

    // Single shot: each start of the timer covers one wait and reports at most one timeout.
    m_requestTimer.setSingleShot(true);
    m_requestTimer.setInterval(defaultRequestTimeoutMs);

    connect(ui->targetTable, &QTableWidget::itemChanged, this, &BatchConfigDialog::onTargetItemChanged);
    connect(ui->parameterTable, &QTableWidget::itemChanged, this, &BatchConfigDialog::onParameterItemChanged);
    connect(ui->selectCompatibleButton, &QPushButton::clicked, this, &BatchConfigDialog::onSelectCompatibleClicked);
    connect(ui->clearSelectionButton, &QPushButton::clicked, this, &BatchConfigDialog::onClearSelectionClicked);
    connect(ui->startButton, &QPushButton::clicked, this, &BatchConfigDialog::onStartClicked);
    connect(ui->cancelButton, &QPushButton::clicked, this, &BatchConfigDialog::onCancelClicked);
    connect(&m_requestTimer, &QTimer::timeout, this, &BatchConfigDialog::onRequestTimeout);

    // The order matters: the parameter table counts matches in the targets ticked by
    // populateTargets, and the summary reads both tables.
    populateTargets(modules);
    refreshParameterTable();
    updateSelectionSummary();
}

BatchConfigDialog::~BatchConfigDialog()
{
    m_requestTimer.stop();
    delete ui;
}

// Returns an empty string when the module can take a write, otherwise the first problem found,
// with offline ahead of forced and busy. populateTargets and buildPlan compare the result with the
// same tr() texts, so a change of wording here has to be made there too. The module must not be
// null.
QString BatchConfigDialog::stateProblem(Slave *module) const
{
    if (module->isLocal() || !module->onBus() || !module->isStatusOnline())
        return tr("模块离线");
    if (module->isForced())
        return tr("模块处于强制状态");
    if (module->isResetBusy() || module->resetState() == 1 || module->isParamChangeBusy()
        || module->paramChangeActive())
        return tr("模块当前忙");
    return QString();
}

void BatchConfigDialog::populateTargets(const QList<Slave *> &modules)
{
    // Filling the cells raises itemChanged; the flag makes the slots ignore it until the rows are
    // complete.
    m_populating = true;
    ui->targetTable->setRowCount(0);
    m_targetsByUuid.clear();

    // The reference is put in front if the caller left it out, and null or repeated entries are
    // dropped. A module listed twice would otherwise count as a duplicate of its own UUID.
    QList<Slave *> list = modules;
    if (m_referenceModule && !list.contains(m_referenceModule.data()))
        list.prepend(m_referenceModule.data());
    QList<Slave *> distinct;
    for (Slave *m : list)
        if (m && !distinct.contains(m))
            distinct.append(m);
    // Counted before the filter by model, so a UUID shared with a module of another model is
    // detected as well.
    QHash<QByteArray, int> uuidCounts;
    for (Slave *m : distinct)
        ++uuidCounts[m->uuid()];

    const QList<BatchConfigItem> referenceItems = configItems(m_referenceModule);
    const QList<BatchConfigItem> referenceWritable = writableConfigItems(referenceItems);
    // Comparing the reference with itself gives the number of distinct writable names, the total
    // shown after the slash in each row.
    const int referenceTotal = countSameNameParameters(referenceItems, referenceItems, false);
    const QString referenceIdent = m_referenceModule ? m_referenceModule->moduleIdent() : QString();

    for (Slave *module : distinct) {
        const bool isReference = module == m_referenceModule.data();
        // Values are copied by name only between modules of one model.
        if (!isReference && module->moduleIdent() != referenceIdent)
            continue;
        const QList<BatchConfigItem> items = configItems(module);
        const int sameName = countSameNameParameters(referenceItems, items, false);
        // The reference keeps its row even with nothing to copy; other modules without a common
        // name get none.
        if (sameName == 0 && !isReference)
            continue;
        const int writable = countSameNameParameters(referenceItems, items, true);
        const QByteArray uuid = module->uuid();
        // The UUID is the key from a table row back to its module, so it must have 12 bytes and
        // occur once. If two modules share one, the count is 2 and neither row can be selected.
        const bool uuidValid = uuid.size() == 12 && uuidCounts.value(uuid) == 1;

        QString status;
        const char *statusColour = "#B54708";
        bool compatible = false;
        const QString problem = stateProblem(module);
        const QString counts = tr("同名 %1/%2，可写 %3%4")
                                   .arg(QString::number(sameName), QString::number(referenceTotal),
                                        QString::number(writable), isReference ? tr("（参考模块）") : QString());
        // The first matching case decides the text: a bad UUID hides a state problem, and a state
        // problem hides the counts. Only the last case makes the row selectable.
        if (!uuidValid) {
            status = tr("UUID无效或重复");
            statusColour = "#B42318";
        } else if (!problem.isEmpty()) {
            status = problem;
            statusColour = problem == tr("模块离线") ? "#667085" : problem == tr("模块当前忙") ? "#B54708" : "#B42318";
        } else if (writable == 0) {
            status = counts;
        } else {
            status = counts;
            compatible = true;
            // Green means that every counted name can be written. With 5 of 6 the row is amber but
            // still compatible, and the sixth parameter is simply not written.
            statusColour = writable == referenceTotal ? "#16803C" : "#B54708";
        }
        if (uuidValid)
            m_targetsByUuid.insert(uuid, module);
        // Queued, so the slot runs later from the event loop and not inside the module's own emit.
        connect(module, &Slave::sigParamChangeFinished, this, &BatchConfigDialog::onTargetFinished,
                Qt::QueuedConnection);

        const int row = ui->targetTable->rowCount();
        ui->targetTable->insertRow(row);
        auto *select = new QTableWidgetItem;
        select->setData(UuidRole, uuid);
        // Stored next to the check state so that the button selecting all compatible rows can find
        // them again after they were unticked.
        select->setData(CompatibleRole, compatible);
        select->setFlags(compatible ? Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled
                                    : Qt::NoItemFlags);
        select->setCheckState(compatible ? Qt::Checked : Qt::Unchecked);
        ui->targetTable->setItem(row, SelectColumn, select);
        const Qt::ItemFlags cellFlags = compatible ? Qt::ItemIsSelectable | Qt::ItemIsEnabled : Qt::NoItemFlags;
        const QStringList texts{QString::number(module->stationNumber()), module->modelName(), uuidText(uuid),
                                status, tr("未开始")};
        for (int c = 0; c < texts.size(); ++c) {
            auto *cell = new QTableWidgetItem(texts.at(c));
            cell->setFlags(cellFlags);
            ui->targetTable->setItem(row, StationColumn + c, cell);
        }
        QTableWidgetItem *statusCell = ui->targetTable->item(row, StatusColumn);
        statusCell->setForeground(colour(statusColour));

        QStringList tips;
        QSet<QString> named;
        // The tool tip explains the counts name by name. A duplicate in the reference is reported
        // ahead of one in the module, and names the module lacks are left out.
        for (const BatchConfigItem &item : referenceWritable) {
            const QString &name = item.trimmedName;
            if (name.isEmpty() || named.contains(name))
                continue;
            named.insert(name);
            const QList<BatchConfigItem> own = sameNameConfigItems(items, name);
            if (own.isEmpty())
                continue;
            QString verdict;
            if (sameNameConfigItems(referenceItems, name).size() > 1)
                verdict = tr("模板内名称重复");
            else if (own.size() > 1)
                verdict = tr("目标内名称重复");
            else
                verdict = own.first().isWritable() ? tr("可写") : tr("只读、受保护或不支持写入");
            tips << tr("%1：%2").arg(name.toHtmlEscaped(), verdict);
        }
        statusCell->setToolTip(tips.join(QLatin1Char('\n')));
    }
    m_populating = false;
}

QList<Slave *> BatchConfigDialog::checkedTargets() const
{
    QList<Slave *> out;
    for (int row = 0; row < ui->targetTable->rowCount(); ++row) {
        const QTableWidgetItem *select = ui->targetTable->item(row, SelectColumn);
        if (!select || select->checkState() != Qt::Checked)
            continue;
        // The map holds guarded pointers: a module deleted while the dialog is open reads as null
        // here and drops out of the selection, though its row stays ticked.
        const QPointer<Slave> module = m_targetsByUuid.value(select->data(UuidRole).toByteArray());
        if (module)
            out.append(module.data());
    }
    return out;
}

// Keeps ticks and edited values by parameter name, because rebuilding the table destroys its cells
// and editors.
void BatchConfigDialog::saveParameterState()
{
    for (int row = 0; row < ui->parameterTable->rowCount(); ++row) {
        const QTableWidgetItem *sync = ui->parameterTable->item(row, 0);
        const QString name = sync ? sync->data(Qt::UserRole).toString() : QString();
        if (name.isEmpty())
            continue;
        BatchParameterState state = m_parameterStates.value(name);
        // A row without a check box was disabled for lack of a matching target and shows as
        // unticked. Its earlier tick is kept, so it returns once a matching target is selected
        // again.
        if (sync->flags() & Qt::ItemIsUserCheckable)
            state.ticked = sync->checkState() == Qt::Checked;
        QWidget *editor = ui->parameterTable->cellWidget(row, 2);
        // A combo box stores the key of its entry, a line edit the text as typed. With no current
        // entry the stored value is invalid, and the next rebuild falls back to the reference's
        // value.
        if (auto *combo = qobject_cast<QComboBox *>(editor))
            state.value = combo->currentData();
        else if (auto *line = qobject_cast<QLineEdit *>(editor))
            state.value = line->text();
        m_parameterStates.insert(name, state);
    }
}

void BatchConfigDialog::refreshParameterTable()
{
    if (!m_referenceModule)
        return;
    m_populating = true;
    // Must come before the rows are removed, since it reads the user's input from the editors.
    saveParameterState();
    ui->parameterTable->setRowCount(0);
    m_templateItems.clear();
    const QList<Slave *> targets = checkedTargets();
    QList<QList<BatchConfigItem>> targetItems;
    for (Slave *t : targets)
        targetItems.append(configItems(t));
    const QList<BatchConfigItem> referenceItems = configItems(m_referenceModule);

    for (const BatchConfigItem &item : writableConfigItems(referenceItems)) {
        const QString &name = item.trimmedName;
        // One row per name: the first writable item with that name becomes the template, later
        // ones are skipped.
        if (name.isEmpty() || m_templateItems.contains(name))
            continue;
        m_templateItems.insert(name, item);
        const bool duplicated = sameNameConfigItems(referenceItems, name).size() > 1;
        int matches = 0;
        // A name that is duplicated in the reference keeps 0 matches. Its row is shown with an
        // explanation but cannot be ticked.
        if (!duplicated)
            for (const QList<BatchConfigItem> &own : targetItems)
                matches += matchTargetItem(own, item) >= 0 ? 1 : 0;
        const bool enabled = matches > 0;
        const bool hasState = m_parameterStates.contains(name);
        const BatchParameterState state = m_parameterStates.value(name);

        const int row = ui->parameterTable->rowCount();
        ui->parameterTable->insertRow(row);
        auto *sync = new QTableWidgetItem;
        sync->setData(Qt::UserRole, name);
        sync->setFlags(enabled ? Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled
                               : Qt::ItemIsSelectable | Qt::ItemIsEnabled);
        sync->setCheckState(enabled && state.ticked ? Qt::Checked : Qt::Unchecked);
        ui->parameterTable->setItem(row, 0, sync);
        auto *nameCell = new QTableWidgetItem(item.name);
        nameCell->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
        if (duplicated)
            nameCell->setToolTip(tr("模板 CONFIG-DATA 内存在多个同名参数，无法确定下发值。"));
        ui->parameterTable->setItem(row, 1, nameCell);

        // What the user entered earlier goes ahead of the reference's current value, so changing
        // the targets does not undo an edit.
        const QVariant initial = hasState && state.value.isValid() ? state.value : QVariant(item.value);
        QWidget *editor = nullptr;
        // A combo style without enumeration entries would offer nothing to choose, so it gets a
        // number field instead.
        if (item.style == STYLE_COMBOBOX && !item.enumMap.isEmpty())
            editor = ParameterEditors::keyedChoiceBox(item.enumMap, initial);
        else
            editor = ParameterEditors::numberEdit(initial.toString());
        editor->setEnabled(enabled);
        ui->parameterTable->setCellWidget(row, 2, editor);

        auto *applies = new QTableWidgetItem(tr("%1/%2").arg(QString::number(matches), QString::number(targets.size())));
        applies->setTextAlignment(Qt::AlignCenter);
        applies->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
        if (matches == 0) {
            nameCell->setForeground(colour("#667085"));
            applies->setForeground(colour("#B54708"));
        }
        ui->parameterTable->setItem(row, 3, applies);
    }
    m_populating = false;
}

// Counts one write for each pair of ticked parameter and target that matchTargetItem accepts.
// Example: with 3 targets and 2 ticked parameters, where one target has neither, the result is 4
// writes to 2 modules and 1 module skipped.
void BatchConfigDialog::updateSelectionSummary()
{
    const QList<Slave *> targets = checkedTargets();
    QList<QList<BatchConfigItem>> targetItems;
    for (Slave *t : targets)
        targetItems.append(configItems(t));
    int writes = 0;
    // A set, because a target is met again for each parameter but must count as one planned
    // module.
    QSet<Slave *> planned;
    for (int row = 0; row < ui->parameterTable->rowCount(); ++row) {
        const QTableWidgetItem *sync = ui->parameterTable->item(row, 0);
        if (!sync || !(sync->flags() & Qt::ItemIsUserCheckable) || sync->checkState() != Qt::Checked)
            continue;
        const auto it = m_templateItems.constFind(sync->data(Qt::UserRole).toString());
        if (it == m_templateItems.constEnd())
            continue;
        for (int i = 0; i < targets.size(); ++i) {
            if (matchTargetItem(targetItems.at(i), it.value()) >= 0) {
                ++writes;
                planned.insert(targets.at(i));
            }
        }
    }
    ui->targetCountLabel->setText(tr("已选择 %1 个模块").arg(targets.size()));
    if (targets.isEmpty())
        ui->summaryLabel->setText(tr("请选择至少一个目标模块。"));
    else if (writes > 0)
        ui->summaryLabel->setText(tr("计划向 %1 个模块写入 %2 项参数，跳过 %3 个无适用参数的模块；各模块仅写入自身同名参数。")
                                      .arg(QString::number(planned.size()), QString::number(writes),
                                           QString::number(targets.size() - planned.size())));
    else
        ui->summaryLabel->setText(tr("所选模块没有可下发的已勾选参数。"));
    // While a run is in progress the button stays disabled, whatever the selection says.
    ui->startButton->setEnabled(writes > 0 && !m_running);
}

// Reads the editor of a row into a 32-bit value. On failure it returns false, fills the error and
// leaves the value untouched. Only the range of the bit length is checked here; limits and
// enumerations of each target follow in validateConfigValue.
bool BatchConfigDialog::readTemplateValue(int row, quint32 *value, QString *error) const
{
    const QTableWidgetItem *sync = ui->parameterTable->item(row, 0);
    const auto it = m_templateItems.constFind(sync ? sync->data(Qt::UserRole).toString() : QString());
    if (it == m_templateItems.constEnd()) {
        *error = tr("参数模型已失效。");
        return false;
    }
    bool ok = false;
    quint64 number = 0;
    QWidget *editor = ui->parameterTable->cellWidget(row, 2);
    if (auto *combo = qobject_cast<QComboBox *>(editor)) {
        const QVariant data = combo->currentData();
        number = data.toULongLong(&ok);
        // A box with no current entry has invalid data, which must count as an error and not as
        // the value 0.
        ok = ok && data.isValid();
    } else if (auto *line = qobject_cast<QLineEdit *>(editor)) {
        const QString text = line->text().trimmed();
        // Plain decimal digits only: no sign, exponent or base prefix.
        ok = !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) { return c.isDigit() && c.unicode() < 128; });
        // The conversion can still fail on pure digits, when the number exceeds 64 bits. Base 10
        // is fixed, so "010" reads as 10.
        if (ok)
            number = text.toULongLong(&ok, 10);
    }
    const quint64 maximum = ValueRange::bitsMax(it.value().bitLength);
    if (!ok || number > maximum) {
        *error = tr("参数“%1”的值必须位于 0～%2。").arg(it.value().name, QString::number(maximum));
        return false;
    }
    *value = quint32(number);
    return true;
}

void BatchConfigDialog::setResultCell(int row, const QString &text, const QString &colourName)
{
    // A row of -1, for an entry whose table row is unknown, is ignored like any other row outside
    // the table.
    if (row < 0 || row >= ui->targetTable->rowCount())
        return;
    QTableWidgetItem *cell = ui->targetTable->item(row, ResultColumn);
    if (!cell) {
        cell = new QTableWidgetItem;
        ui->targetTable->setItem(row, ResultColumn, cell);
    }
    // The old flag is restored rather than cleared, so a call made while a table is being filled
    // does not lift the outer guard early.
    const bool was = m_populating;
    m_populating = true;
    cell->setText(text);
    cell->setForeground(colourName.isEmpty() ? QBrush() : QBrush(QColor(colourName)));
    m_populating = was;
}

// --- slots of the selection ------------------------------------------------------------------

void BatchConfigDialog::onTargetItemChanged(QTableWidgetItem *item)
{
    // Only a change of the tick matters; texts and colours in the other columns raise the same
    // signal. During a run the tables are left as they are.
    if (m_populating || m_running || !item || item->column() != SelectColumn)
        return;
    refreshParameterTable();
    updateSelectionSummary();
}

void BatchConfigDialog::onParameterItemChanged(QTableWidgetItem *item)
{
    if (m_populating || m_running || !item || item->column() != 0)
        return;
    // Ticking a parameter does not alter which targets match, so the table needs no rebuild, just
    // a new count.
    updateSelectionSummary();
}

void BatchConfigDialog::onSelectCompatibleClicked()
{
    // Without the guard, each tick would rebuild the parameter table; this way it is rebuilt once,
    // after the last row.
    m_populating = true;
    for (int row = 0; row < ui->targetTable->rowCount(); ++row) {
        QTableWidgetItem *select = ui->targetTable->item(row, SelectColumn);
        if (select && select->data(CompatibleRole).toBool())
            select->setCheckState(Qt::Checked);
    }
    m_populating = false;
    refreshParameterTable();
    updateSelectionSummary();
}

void BatchConfigDialog::onClearSelectionClicked()
{
    m_populating = true;
    for (int row = 0; row < ui->targetTable->rowCount(); ++row) {
        QTableWidgetItem *select = ui->targetTable->item(row, SelectColumn);
        // Rows that cannot be ticked are left alone, as they are never checked in the first place.
        if (select && (select->flags() & Qt::ItemIsUserCheckable))
            select->setCheckState(Qt::Unchecked);
    }
    m_populating = false;
    refreshParameterTable();
    updateSelectionSummary();
}

// --- the plan --------------------------------------------------------------------------------

bool BatchConfigDialog::buildPlan(QString *error)
{
    // The previous plan is dropped first and the new one is stored only at the very end, so after
    // a failure m_plan is empty and never half built.
    m_plan.clear();
    m_skippedRows.clear();
    if (!m_referenceModule) {
        *error = tr("参考模块已从设备列表中移除。");
        return false;
    }
    saveParameterState();
    // Items are read again instead of using the lists from when the table was filled, as the
    // modules may have changed while the dialog was open.
    const QList<BatchConfigItem> referenceItems = configItems(m_referenceModule);
    QList<QPair<QString, quint32>> selected;
    for (int row = 0; row < ui->parameterTable->rowCount(); ++row) {
        const QTableWidgetItem *sync = ui->parameterTable->item(row, 0);
        if (!sync || !(sync->flags() & Qt::ItemIsUserCheckable) || sync->checkState() != Qt::Checked)
            continue;
        quint32 value = 0;
        // The first bad value stops the whole plan; nothing is prepared for the remaining
        // parameters or targets.
        if (!readTemplateValue(row, &value, error))
            return false;
        const QString name = sync->data(Qt::UserRole).toString();
        if (sameNameConfigItems(referenceItems, name).size() > 1) {
            *error = tr("模板参数“%1”名称重复，请先检查 CONFIG-DATA。").arg(name);
            return false;
        }
        selected.append({name, value});
    }
    const QList<Slave *> targets = checkedTargets();
    if (targets.isEmpty()) {
        *error = tr("请至少选择一个目标模块。");
        return false;
    }
    if (selected.isEmpty()) {
        *error = tr("请至少选择一个需要同步的参数。");
        return false;
    }

    QVector<BatchPlanEntry> plan;
    for (Slave *module : targets) {
        if (!module) {
            *error = tr("目标模块已从设备列表中移除。");
            return false;
        }
        BatchPlanEntry entry;
        entry.target = module;
        entry.uuid = module->uuid();
        entry.label = tr("站号 %1 · %2").arg(QString::number(module->stationNumber()), module->modelName());
        // Finds the target's table row by UUID, so that results can be shown on it later.
        for (int row = 0; row < ui->targetTable->rowCount(); ++row) {
            if (ui->targetTable->item(row, SelectColumn)->data(UuidRole).toByteArray() == entry.uuid) {
                entry.row = row;
                break;
            }
        }
        const QList<BatchConfigItem> items = configItems(module);
        QList<QPair<BatchConfigItem, quint32>> writes;
        for (const auto &pair : selected) {
            const QList<BatchConfigItem> own = sameNameConfigItems(items, pair.first);
            // An ambiguous name stops the plan, whereas a name that is absent or read-only in this
            // module is merely not written.
            if (own.size() > 1) {
                *error = tr("%1 的参数“%2”名称重复，无法确定写入位置。").arg(entry.label, pair.first);
                return false;
            }
            if (own.size() == 1 && own.first().isWritable()) {
                if (!validateConfigValue(module, own.first(), pair.second, error))
                    return false;
                writes.append({own.first(), pair.second});
            }
        }
        // With 3 parameters selected and 2 of them writable here, the entry records 2 writes and 1
        // skip.
        entry.writeCount = writes.size();
        entry.skipCount = selected.size() - writes.size();
        // Comes before the state checks, so an offline or busy module with nothing to write is
        // skipped and does not block the others.
        if (writes.isEmpty()) {
            m_skippedRows.append(entry.row);
            continue;
        }
        const QString station = QString::number(module->stationNumber());
        // Checked again because the state may have changed since the target table was filled.
        const QString problem = stateProblem(module);
        if (problem == tr("模块离线")) {
            *error = tr("站号 %1 模块已离线，无法批量下发。").arg(station);
            return false;
        }
        if (problem == tr("模块处于强制状态")) {
            *error = tr("站号 %1 模块处于强制状态。").arg(station);
            return false;
        }
        if (!problem.isEmpty()) {
            *error = tr("站号 %1 当前有其它配置任务正在执行。").arg(station);
            return false;
        }
        // The UUID must still lead to this very module; a changed UUID would no longer be found
        // under its old key.
        if (entry.uuid.size() != 12 || m_targetsByUuid.value(entry.uuid).data() != module) {
            *error = tr("目标模块 UUID 无效或已经变化。");
            return false;
        }
        // The image starts from the module's current configuration, so parameters that were not
        // selected keep their present values when the whole record is written.
        ParameterImage image = ParameterImage::ofModule(module);
        if (!image.isValid()) {
            *error = tr("站号 %1 无法生成完整的当前配置。").arg(station);
            return false;
        }
        // Both station bytes carry the current station, so the write never renumbers the module.
        image.setStationToSet(module->stationNumber());
        for (const auto &write : writes) {
            // The values were checked against the target's items above: only the place is left.
            if (image.setValue({write.first.bitAddress, write.first.bitLength}, write.second) !=
                ParameterImage::Accepted) {
                *error = tr("%1 的参数“%2”位范围无效。").arg(entry.label, write.first.name);
                return false;
            }
        }
        entry.image = image.record();
        plan.append(entry);
    }
    // Every target may have been skipped, which leaves nothing to send although modules and
    // parameters were ticked.
    if (plan.isEmpty()) {
        *error = tr("所选模块没有可下发的已勾选参数。");
        return false;
    }
    m_plan = plan;
    return true;
}
