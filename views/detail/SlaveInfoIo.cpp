// The input and output tables of the detail view: the input values repainted on the refresh timer,
// and one editor per output entry that stores and sends outputs while the module is forced.
#include "views/detail/SlaveInfoView.h"

#include "widgets/ParameterEditors.h"
#include "widgets/QCheckBoxRefresh.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QTableWidget>

namespace {
// The table takes ownership of the returned item in setItem, so each cell needs a fresh one.
// Clearing ItemIsEditable keeps a double click from opening an editor on a cell that only
// displays.
QTableWidgetItem *centred(const QString &text, const QColor &back, const QColor &fore)
{
    auto *item = new QTableWidgetItem(text);
    item->setTextAlignment(Qt::AlignCenter);
    item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    item->setBackground(back);
    item->setForeground(fore);
    return item;
}

// The kinds whose inputs the timer repaints.
bool repaintsInputs(int deviceType)
{
    // Inputs of the other kinds, such as 1, 5 or 6, keep the text read when the tabs were built,
    // because updateOItem returns early for them.
    return deviceType == 0 || deviceType == 2 || deviceType == 3 || deviceType == 4 || deviceType == 7;
}
} // namespace

// The table comes back without a parent. The caller must hand it to a tab or a layout at once,
// which then owns it.
QTableWidget *SlaveInfoView::newIoTable() const
{
    auto *table = new QTableWidget();
    table->setColumnCount(4);
    table->setHorizontalHeaderLabels({tr("IO类型"), tr("地址"), tr("数据类型"), tr("值")});
    table->verticalHeader()->setHidden(true);
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    return table;
}

// Returns the first group of that class, or null if the module has none. The pointer refers into
// m_groups, so it must not be kept past clearView, which empties that list.
const GroupSnapshot *SlaveInfoView::group(int groupClass) const
{
    for (const GroupSnapshot &g : m_groups) {
        if (g.groupClass == groupClass)
            return &g;
    }
    return nullptr;
}

// Modules whose channel count can change show the allocated channels and the leading entries the
// area offset adds; the others show every entry.
int SlaveInfoView::ioRowCount(const GroupSnapshot &g, bool inputs) const
{
    int rows = g.items.size();
    if (m_facts.changeable || m_facts.controlMode)
        rows = inputs ? m_inputCount + m_facts.inputOffset : m_outputCount + m_facts.outputOffset;
    // The counts can be edited apart from the snapshot, so the result is held within the entries
    // that exist. With 32 entries, 8 channels and an offset of 2 give 10 rows, while 40 channels
    // give 32; fillIoRows can then index g.items without a check.
    return qBound(0, rows, g.items.size());
}

// Appends one row per entry to a table that must be empty. For inputs, m_inputRows is refilled in
// the same order, so its entry r belongs to table row r; updateOItem depends on that match.
void SlaveInfoView::fillIoRows(QTableWidget *table, const GroupSnapshot &g, bool inputs)
{
    const int rows = ioRowCount(g, inputs);
    const int offset = inputs ? m_facts.inputOffset : m_facts.outputOffset;
    if (inputs)
        m_inputRows.clear();
    const QColor white(Qt::white);
    const QColor grey(204, 204, 204);
    for (int i = 0; i < rows; ++i) {
        const ItemSnapshot &item = g.items.at(i);
        // An entry beyond its allocated channels is still listed, but grey, with "--" for its
        // address and its output editor disabled. With 4 channels and an offset of 1, rows 0 to 4
        // are in range and row 5 is not.
        const bool inRange = !m_facts.changeable || i < item.channels + offset;
        const QColor back = inRange ? white : grey;
        const QColor fore = inRange ? QColor(17, 17, 17) : white;
        const int r = table->rowCount();
        table->insertRow(r);
        table->setItem(r, 0, centred(item.name, back, fore));
        table->setItem(r, 1, centred(QStringLiteral("[%1]").arg(inRange ? QString::number(item.bitAddress)
                                                                        : QStringLiteral("--")),
                                     back, fore));
        table->setItem(r, 2, centred(item.dataTypeName, back, fore));
        if (inputs) {
            table->setItem(r, 3, centred(ZarnBase::valueToText(item.value), back, fore));
            m_inputRows.append(item);
        } else if (item.paramType == PARAM_OUTPUT) {
            addOutputEditor(table, r, item, inRange, back);
        }
    }
}

void SlaveInfoView::addOutputEditor(QTableWidget *table, int row, const ItemSnapshot &item, bool inRange,
                                    const QColor &back)
{
    // Generation and index are captured by value. A pointer to the list element would dangle once
    // a later append moves the list, whereas the index holds until clearView, and from then on the
    // generation no longer matches.
    const int generation = m_generation;
    const int index = m_outputEditors.size();
    OutputEditor editor;
    editor.position = item.position;
    // "Bits" entries get a number field that is stored on typing and sent on Enter. Other data
    // types get a switch that stores and sends in one step.
    if (item.dataTypeName == QLatin1String("Bits")) {
        editor.shownText = ZarnBase::valueToText(item.value);
        QLineEdit *edit = ParameterEditors::numberEdit(editor.shownText);
        edit->setAlignment(Qt::AlignCenter);
        edit->setEnabled(item.writable && inRange);
        table->setCellWidget(row, 3, edit);
        editor.edit = edit;
        // textEdited fires for user input only, so the setText that puts a refused value back in
        // onOutputTextEdited does not call the handler again.
        connect(edit, &QLineEdit::textEdited, this, [this, generation, index](const QString &text) {
            if (current(generation))
                onOutputTextEdited(index, text);
        });
        connect(edit, &QLineEdit::returnPressed, this, [this, generation, index] {
            if (current(generation))
                onOutputEnter(index);
        });
        m_outputEditors.append(editor);
        // What the field shows counts as typed: stored while forced, a warning while offline.
        if (m_module && !moduleOnline())
            emit sigOffLine();
        else if (m_module && moduleForced())
            onAODataEdit(item.position, editor.shownText);
        return;
    }
    QCheckBoxRefresh *toggle = ParameterEditors::onOffSwitch(ZarnBase::valueToInt(item.value) != 0, back);
    toggle->setEnabled(inRange);
    table->setCellWidget(row, 3, toggle);
    editor.toggle = toggle;
    connect(toggle, &QCheckBoxRefresh::oStateChange, this, [this, generation, index](bool state) {
        if (current(generation))
            onOutputSwitched(index, state);
    });
    m_outputEditors.append(editor);
}

bool SlaveInfoView::moduleOnline() const
{
    return m_module && m_module->isStatusOnline();
}

bool SlaveInfoView::moduleForced() const
{
    return m_module && m_module->isForced();
}

// A value is stored on every change but sent only on Enter. A change that cannot be stored is put
// back, so the field never shows an output that is neither stored nor sent.
void SlaveInfoView::onOutputTextEdited(int index, const QString &text)
{
    if (!m_module || index >= m_outputEditors.size())
        return;
    OutputEditor &editor = m_outputEditors[index];
    if (moduleOnline() && moduleForced()) {
        // The accepted text becomes the one to return to if a later edit is refused, for example
        // after forcing has ended.
        editor.shownText = text;
        onAODataEdit(editor.position, text);
        return;
    }
    if (editor.edit)
        editor.edit->setText(editor.shownText);
    if (!moduleOnline())
        emit sigOffLine();
}

// Stores the field's text once more before sending, so Enter also works on a value nobody has
// edited. A module that is online but not forced gets neither a write nor a message.
void SlaveInfoView::onOutputEnter(int index)
{
    if (!m_module || index >= m_outputEditors.size())
        return;
    const OutputEditor &editor = m_outputEditors.at(index);
    if (moduleOnline() && moduleForced()) {
        if (editor.edit)
            onAODataEdit(editor.position, editor.edit->text());
        onWriteOutputsClicked();
    } else if (!moduleOnline()) {
        emit sigOffLine();
    }
}

void SlaveInfoView::onOutputSwitched(int index, bool state)
{
    if (!m_module || index >= m_outputEditors.size())
        return;
    const OutputEditor &editor = m_outputEditors.at(index);
    if (moduleOnline() && moduleForced()) {
        // Store first, then send: the write signal carries no value of its own.
        onDODataEdit(editor.position, state ? 1 : 0);
        onWriteOutputsClicked();
        return;
    }
    if (editor.toggle) {
        // The switch has already moved when this runs, so a refused change is undone by setting
        // the opposite state. An offline module's switch is disabled as well.
        editor.toggle->setChecked(!state);
        if (!moduleOnline())
            editor.toggle->setEnabled(false);
    }
    if (!moduleOnline())
        emit sigOffLine();
}

void SlaveInfoView::onAODataEdit(int num, QString text)
{
    if (!m_module)
        return;
    bool ok = false;
    // Only an unsigned decimal number is accepted, with blanks around it ignored: " 42 " stores
    // 42, while an empty text, "-5" or "abc" stores 0. A number too large for 32 bits, such as
    // 4294967296, also stores 0.
    const uint value = text.trimmed().toUInt(&ok, 10);
    m_module->setOutputValue(num, ok ? int(value) : 0);
}

void SlaveInfoView::onDODataEdit(int num, int value)
{
    if (m_module)
        m_module->setOutputValue(num, value);
}

void SlaveInfoView::onWriteOutputsClicked()
{
    if (m_module)
        emit m_module->sigSetWriteIO();
}

void SlaveInfoView::updateOItem()
{
    if (!m_module || !m_inputTable || !repaintsInputs(m_facts.deviceType))
        return;
    // One copy of every shown value under the module's lock, then the repaint.
    QStringList texts;
    bool haveModel = false;
    // The callback has to run before inspectGroups returns, since it fills local variables by
    // reference that are read right after. Only the texts are made under the lock; painting waits
    // until it is released.
    m_module->inspectGroups([&](const Slave::ItemGroups *groups) {
        if (!groups)
            return;
        haveModel = true;
        for (const ItemsInfo *g : *groups) {
            if (!g || g->groupClass != GROUP_INPUT_PDO)
                continue;
            for (const ItemSnapshot &row : qAsConst(m_inputRows)) {
                const ItemInfo *item = g->items.value(row.position);
                // A position that no longer has an item adds an empty text instead of being
                // skipped. Skipping it would shift all later values up by one row.
                texts << (item ? ZarnBase::valueToText(item->value) : QString());
            }
            // Stopping at the first input group keeps texts at one entry per row of m_inputRows.
            break;
        }
    });
    // Without a group map the cells keep their last texts.
    if (!haveModel)
        return;
    QFont bold = m_inputTable->font();
    // 75 and 50 are the bold and normal weights of Qt 5's font scale. Both fonts start from the
    // table's own font, so family and size stay the same.
    bold.setWeight(75);
    QFont normal = m_inputTable->font();
    normal.setWeight(50);
    const int rows = qMin(texts.size(), m_inputTable->rowCount());
    for (int r = 0; r < rows; ++r) {
        QTableWidgetItem *cell = m_inputTable->item(r, 3);
        if (!cell)
            continue;
        // The comparison is exact: only the text "TRUE" is shown bold and green, and numbers,
        // "FALSE" and empty texts get the plain style.
        const bool on = texts.at(r) == QLatin1String("TRUE");
        cell->setForeground(QColor(on ? "#36965D" : "#333333"));
        cell->setFont(on ? bold : normal);
        cell->setText(texts.at(r));
    }
}
