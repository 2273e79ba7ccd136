// The CONFIG-DATA tab of the detail view: one row per writable item with the editor its style asks
// for, the address preview, and the configuration image the write sends.
#include "views/detail/SlaveInfoView.h"

#include "model/ValueRange.h"
#include "views/common/AreaRange.h"
#include "widgets/MyWidgets.h"
#include "widgets/ParameterEditors.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {
constexpr int KindRole = 3; // the item's parameter kind, on the name cell

QTableWidgetItem *fixedItem(const QString &text)
{
    // Only the editable flag is cleared, so the cell can still be selected like any other.
    auto *item = new QTableWidgetItem(text);
    item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    return item;
}

QTableWidgetItem *kindItem(const ItemSnapshot &item)
{
    QTableWidgetItem *cell = fixedItem(item.name);
    cell->setData(KindRole, item.paramType);
    return cell;
}

// A number as the write reads it: 0 when the text is not one.
uint unsignedNumber(const QString &text)
{
    // Text that is empty, negative or too large for a uint fails the conversion as well: " 12 "
    // gives 12, while "-3" and "abc" both give 0.
    bool ok = false;
    const uint n = text.trimmed().toUInt(&ok, 10);
    return ok ? n : 0;
}

// Hands back the button it was given, so a call can wrap the construction in one expression.
QPushButton *writeButtonStyle(QPushButton *button)
{
    QFont font = button->font();
    font.setBold(true);
    font.setPointSize(14);
    button->setFont(font);
    button->setMinimumHeight(30);
    button->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Minimum);
    return button;
}
} // namespace

// Returns the table, not the page: the page is the table's parent widget and also holds the
// buttons. m_configRows has to be empty on entry, because the new table starts at row 0 and its
// row numbers serve as indexes into that list.
QTableWidget *SlaveInfoView::buildConfigPage(const GroupSnapshot &group)
{
    auto *page = new QWidget();
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 5);
    auto *table = new QTableWidget(page);
    table->setObjectName(QStringLiteral("configTable"));
    table->setColumnCount(3);
    table->setHorizontalHeaderLabels({tr("名称"), tr("值"), tr("通道数")});
    table->verticalHeader()->setHidden(true);
    // Names as wide as they need, the values take the rest, so a narrow pane cuts neither.
    table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    table->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    table->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Fixed);
    table->setColumnWidth(2, 100);
    layout->addWidget(table);

    auto *buttons = new QHBoxLayout();
    // Each handler below keeps this number and drops its call when current() rejects it, so a
    // signal from a page of an earlier generation does not act on the members of a later one.
    const int generation = m_generation;
    if (m_staticAdapter == 0) {
        auto *reset = writeButtonStyle(new QPushButton(page));
        reset->setObjectName(QStringLiteral("resetButton"));
        // A page built while a reset is running comes up with the busy text and a disabled button,
        // because the state is read from the module here and not only followed through signals.
        m_resetting = m_module->resetState() == 1;
        reset->setText(m_resetting ? tr("复位中...") : tr("复位"));
        // A module without a reset path (made by hand) can never be reset from here.
        const bool resettable = !m_module->isLocal() && m_module->resetBusyToken();
        reset->setEnabled(resettable && !m_resetting);
        if (!resettable)
            reset->setToolTip(tr("手动添加的从站不支持复位。"));
        connect(reset, &QPushButton::clicked, this, [this, generation] {
            if (current(generation))
                onResetButtonClicked();
        });
        buttons->addWidget(reset);
        m_resetButton = reset;
    }
    auto *write = writeButtonStyle(new QPushButton(m_staticAdapter ? tr("保存配置") : tr("设置"), page));
    write->setObjectName(QStringLiteral("writeButton"));
    connect(write, &QPushButton::clicked, this, [this, generation] {
        if (current(generation))
            onWriteConfigClicked();
    });
    buttons->addWidget(write);
    layout->addLayout(buttons);
    m_writeButton = write;
    // This has to be set before the rows are added: addConfigRow and buildChannelBox reach the
    // table through the member, not through a parameter.
    m_configTable = table;

    for (const ItemSnapshot &item : group.items)
        addConfigRow(item);
    return table;
}

void SlaveInfoView::addConfigRow(const ItemSnapshot &item)
{
    ConfigRow row;
    row.item = item;
    // The order of the tests matters. Style counts only for writable items, so the read-only test
    // comes first, and the plain line edit comes after address and station, which it would
    // otherwise take as ordinary values.
    if (!item.writable)
        row.kind = ConfigRow::ReadOnly;
    else if (item.style == STYLE_LINEEDIT && (item.paramType == PARAM_INPUT || item.paramType == PARAM_OUTPUT))
        row.kind = ConfigRow::Address;
    else if (item.style == STYLE_LINEEDIT && item.paramType == PARAM_SID)
        row.kind = ConfigRow::Station;
    else if (item.style == STYLE_LINEEDIT)
        row.kind = ConfigRow::Value;
    else if (item.style == STYLE_COMBOBOX)
        row.kind = ConfigRow::Choice;
    else
        return; // other writable styles have no row

    QTableWidget *table = m_configTable;
    // An item that gets no row has already returned, so this table row is also the index its
    // record takes in m_configRows at the end. The handlers and refreshControlMode rely on the two
    // being equal.
    const int r = table->rowCount();
    table->insertRow(r);
    const int generation = m_generation;
    // Item addresses are kept in bits and shown in units of the alignment: bit address 24 shows as
    // 3 with an alignment of 8 and as 24 with 1. It is a divisor, so it must not be 0.
    const int unit = m_facts.alignment;
    switch (row.kind) {
    case ConfigRow::Address: {
        table->setItem(r, 0, kindItem(item));
        QLineEdit *edit =
            ParameterEditors::numberEdit(QString::number(item.bitAddress / unit), ParameterEditors::Pinned);
        table->setCellWidget(r, 1, edit);
        row.edit = edit;
        connect(edit, &QLineEdit::textChanged, this, [this, generation, r](const QString &text) {
            if (current(generation))
                onAddressEdited(r, text);
        });
        // Only a changeable module gets a channel box. Otherwise the count is plain text, and the
        // write takes the channel count from m_facts.
        if (m_facts.changeable)
            row.channelBox = buildChannelBox(r, item);
        else
            table->setItem(r, 2, fixedItem(QString::number(item.channels)));
        break;
    }
    case ConfigRow::Station: {
        table->setItem(r, 0, kindItem(item));
        QLineEdit *edit = ParameterEditors::numberEdit(QString::number(m_module->configuredStation()),
                                                       ParameterEditors::Pinned);
        table->setCellWidget(r, 1, edit);
        row.edit = edit;
        table->setItem(r, 2, fixedItem(QStringLiteral("--")));
        break;
    }
    case ConfigRow::Value: {
        table->setItem(r, 0, new QTableWidgetItem(item.name));
        const QString shown = QString::number(ZarnBase::valueToInt(item.value));
        // The item's name decides on the speed editor, and configTableImage asks the same question
        // again before it applies the speed limits, so both places have to use the same test.
        QLineEdit *edit = m_module->isSpeedParameter(item.name) ? ParameterEditors::speedEdit(shown)
                                                                : ParameterEditors::numberEdit(shown);
        table->setCellWidget(r, 1, edit);
        row.edit = edit;
        break;
    }
    case ConfigRow::Choice: {
        table->setItem(r, 0, kindItem(item));
        const QStringList texts = item.enumMap.values();
        // The box index is the place in key order, not the key: with keys 0 and 2, a value of 2
        // selects index 1. A value that is not in the map finds no text and selects the first
        // entry.
        const QString shown = item.enumMap.value(ZarnBase::valueToInt(item.value));
        QComboBox *box = ParameterEditors::choiceBox(texts, qMax(0, texts.indexOf(shown)));
        table->setCellWidget(r, 1, box);
        row.choice = box;
        // Connected after the box has its starting index, so building the row does not count as a
        // choice by the user.
        connect(box, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this, generation, r](int index) {
            if (current(generation))
                onChoiceChosen(r, index);
        });
        table->setItem(r, 2, fixedItem(QStringLiteral("--")));
        break;
    }
    case ConfigRow::ReadOnly: {
        table->setItem(r, 0, kindItem(item));
        // The value column of a read-only row holds one of three things: the value itself for
        // names containing either of these texts, the configured station for a station item, and
        // otherwise the start address in alignment units.
        const bool showValue = item.name.contains(QLatin1String("MAX_RPM")) || item.name.contains(QLatin1String("HALL phase"));
        QString shown = QString::number(item.bitAddress / unit);
        if (showValue)
            shown = ZarnBase::valueToText(item.value);
        else if (item.paramType == PARAM_SID)
            shown = QString::number(m_module->configuredStation());
        table->setItem(r, 1, fixedItem(shown));
        table->setItem(r, 2, fixedItem(item.paramType == PARAM_SID ? QStringLiteral("--")
                                                                   : QString::number(item.channels)));
        break;
    }
    }
    m_configRows.append(row);
}

QComboBox *SlaveInfoView::buildChannelBox(int row, const ItemSnapshot &item)
{
    // The module's own list comes first, and empty parts are dropped, so "8,,16," offers 8 and 16.
    // Without a list, a count of 32 offers steps of eight, and another count offers each number
    // from 0 up to it: 4 gives 0, 1, 2, 3, 4.
    QStringList options = m_facts.channelList.split(QLatin1Char(','), Qt::SkipEmptyParts);
    if (options.isEmpty()) {
        if (m_facts.channelCount == 32) {
            options = QStringList{QStringLiteral("8"), QStringLiteral("16"), QStringLiteral("24"), QStringLiteral("32")};
        } else {
            for (int n = 0; n <= m_facts.channelCount; ++n)
                options << QString::number(n);
        }
    }
    // The options are compared as numbers, so spaces around an entry do not matter: " 8" matches 8
    // channels. If none matches, the first option is selected.
    int index = 0;
    for (int i = 0; i < options.size(); ++i) {
        if (unsignedNumber(options.at(i)) == uint(item.channels)) {
            index = i;
            break;
        }
    }
    QComboBox *box = ParameterEditors::choiceBox(options, index);
    // The starting selection sends no signal, because the handler is connected further down. The
    // count is therefore set here, or the address preview would work with an old one until the
    // user picked an option.
    if (item.paramType == PARAM_INPUT)
        m_inputCount = item.channels;
    else
        m_outputCount = item.channels;
    m_configTable->setCellWidget(row, 2, box);
    const int generation = m_generation;
    connect(box, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this, generation, row, box](int index) {
        if (current(generation))
            onChannelChosen(row, box->itemText(index));
    });
    return box;
}

// The number of channels the address preview marks. A changeable module uses the count chosen in
// its box plus the area offset, so 16 inputs with an offset of 2 give 18. A control-mode module
// uses the counts of the chosen mode without an offset, and others use the item's own. The
// changeable case wins when both facts are set.
int SlaveInfoView::addressPreviewLength(const ItemSnapshot &item) const
{
    const bool input = item.paramType == PARAM_INPUT;
    if (m_facts.changeable)
        return input ? m_inputCount + m_facts.inputOffset : m_outputCount + m_facts.outputOffset;
    if (m_facts.controlMode)
        return input ? m_inputCount : m_outputCount;
    return item.channels;
}

void SlaveInfoView::onAddressEdited(int row, const QString &text)
{
    if (!m_module || row >= m_configRows.size())
        return;
    const ItemSnapshot &item = m_configRows.at(row).item;
    // Sends the item's stored bit address together with the typed one, converted to bits: 3 typed
    // with an alignment of 8 becomes 24. Text that is not a number previews as address 0. No range
    // is checked here, since configTableImage does that on the write.
    emit sigShowCurrSwapMemoryView(item.bitAddress, text.toInt() * m_facts.alignment, addressPreviewLength(item),
                                   XML_ItemParamType(item.paramType));
}

void SlaveInfoView::onChannelChosen(int row, const QString &text)
{
    if (!m_module || row >= m_configRows.size())
        return;
    // Only the count for the preview changes, and it shows with the next address edit. The write
    // reads the channel box itself.
    const int n = int(unsignedNumber(text));
    if (m_configRows.at(row).item.paramType == PARAM_INPUT)
        m_inputCount = n;
    else
        m_outputCount = n;
}

// Finds the key behind a text shown in a choice box. Keys are tried in ascending order, so of two
// keys with the same text the lower one is returned. An unknown text gives 0, which a caller
// cannot tell from a real key 0.
int SlaveInfoView::enumKey(const ItemSnapshot &item, const QString &text)
{
    for (auto it = item.enumMap.constBegin(); it != item.enumMap.constEnd(); ++it) {
        if (it.value() == text)
            return it.key();
    }
    return 0;
}

void SlaveInfoView::onChoiceChosen(int row, int index)
{
    // A combo box reports index -1 when nothing is selected. The index serves only for this test;
    // the key comes from the current text.
    if (index < 0 || !m_module || row >= m_configRows.size())
        return;
    const ConfigRow &config = m_configRows.at(row);
    if (!config.choice || !config.item.isControlMode)
        return;
    // The mode's channel counts show at once; the module takes them with the write.
    int inputs = 0;
    int outputs = 0;
    if (m_module->controlModeChannels(enumKey(config.item, config.choice->currentText()), inputs, outputs))
        refreshControlMode(inputs, outputs);
}

void SlaveInfoView::refreshControlMode(int inputs, int outputs)
{
    if (!m_facts.controlMode || !m_configTable)
        return;
    m_inputCount = inputs;
    m_outputCount = outputs;
    for (int r = 0; r < m_configRows.size(); ++r) {
        const int kind = m_configRows.at(r).item.paramType;
        // A row with a channel box has a widget in this column but no item, so the null test
        // leaves it alone and only plain text counts are updated.
        QTableWidgetItem *cell = m_configTable->item(r, 2);
        if ((kind == PARAM_INPUT || kind == PARAM_OUTPUT) && cell)
            cell->setText(QString::number(kind == PARAM_INPUT ? inputs : outputs));
    }
    const struct
    {
        QTableWidget *table;
        int groupClass;
        bool inputs;
    } io[] = {{m_inputTable, GROUP_INPUT_PDO, true}, {m_outputTable, GROUP_OUTPUT_PDO, false}};
    for (const auto &t : io) {
        // A table that already has the right number of rows is kept as it is, along with whatever
        // its cells hold. It is refilled only when the mode changes its length.
        const GroupSnapshot *g = group(t.groupClass);
        if (!t.table || !g || t.table->rowCount() == ioRowCount(*g, t.inputs))
            continue;
        // Emptied before setRowCount(0) destroys the old rows and the widgets in them, so that no
        // entry for a deleted row is left when the new ones are filled in.
        if (!t.inputs)
            m_outputEditors.clear();
        t.table->setRowCount(0);
        fillIoRows(t.table, *g, t.inputs);
    }
}

// Builds the image from the editors, row by row, and stops at the first one it cannot accept.
// Success is told by a non-empty result, not by the refusal text, which is also empty when there
// is no module or no configuration group. The work is done on a local image, so a refusal leaves
// *finished untouched.
QByteArray SlaveInfoView::configTableImage(QString *refusal, QWidget **focus, ParameterImage *finished) const
{
    // Each output pointer may be null. A refusal that belongs to no single editor sets *focus to
    // null, so the caller keeps no widget from an earlier attempt.
    auto refuse = [&](const QString &text, QWidget *widget = nullptr) {
        if (refusal)
            *refusal = text;
        if (focus)
            *focus = widget;
        return QByteArray();
    };
    if (!m_module || !group(GROUP_CONFIG_DATA))
        return refuse(QString());
    // The mode is settled before any other field is read. Only the yes or no of
    // controlModeChannels matters here; the counts it fills in are not used.
    if (m_facts.controlMode) {
        const ConfigRow *modeRow = nullptr;
        for (const ConfigRow &row : m_configRows) {
            if (row.item.isControlMode)
                modeRow = &row;
        }
        int inputs = 0;
        int outputs = 0;
        if (!modeRow || !modeRow->choice
            || !m_module->controlModeChannels(enumKey(modeRow->item, modeRow->choice->currentText()), inputs, outputs))
            return refuse(tr("控制模式无效，参数设置失败!"));
    }

    // Fields without an editor go out as the module holds them (the library may make the station
    // and the areas read-only): a parameter write never clears what it does not show. The current
    // station goes along in byte 0, so the adapter sees a station change for what it is.
    ParameterImage image = ParameterImage::ofModule(m_module);
    const int unit = m_facts.alignment;
    for (const ConfigRow &row : m_configRows) {
        const ItemSnapshot &item = row.item;
        switch (row.kind) {
        case ConfigRow::Station: {
            if (!row.edit)
                break;
            qint64 n = 0;
            const ValueRange::Check check = ValueRange::read(row.edit->text(), 0, 128, &n);
            if (check == ValueRange::NotANumber)
                return refuse(tr("站号不是有效的数字,参数设置失败!"), row.edit);
            if (check == ValueRange::OutOfRange)
                return refuse(tr("站号不可超过128!"), row.edit);
            // The range check has already limited the number to 128, so the cast to one byte loses
            // nothing.
            image.setStationToSet(quint8(n));
            break;
        }
        case ConfigRow::Address: {
            if (!row.edit)
                break;
            const bool input = item.paramType == PARAM_INPUT;
            const QString overrun = input ? tr("输入地址超限,参数设置失败!") : tr("输出地址超限,参数设置失败!");
            qint64 typed = 0;
            // This first limit applies to the number as typed, before it is scaled to bits, and
            // keeps the product below small.
            const ValueRange::Check check = ValueRange::read(row.edit->text(), 0, AreaRange::MaxStartBit, &typed);
            if (check == ValueRange::NotANumber)
                return refuse(input ? tr("输入地址不是有效的数字,参数设置失败!") : tr("输出地址不是有效的数字,参数设置失败!"),
                              row.edit);
            if (check == ValueRange::OutOfRange)
                return refuse(overrun, row.edit);
            // Scaling can push an accepted number past the image, hence the second test on the
            // start bit: with an alignment of 8, 63 becomes 504 and passes, while 64 becomes 512
            // and is refused.
            const quint64 start = quint64(typed) * quint64(unit);
            const int channels = m_facts.changeable && row.channelBox ? int(unsignedNumber(row.channelBox->currentText()))
                                                                      : m_facts.channelCount;
            // The field the module receives is the channel count plus the area offset, and the sum
            // has to stay within 127: 120 channels with an offset of 8 make 128 and are refused.
            // Where the area ends is checked later, on the finished image.
            const int field = channels + (input ? m_facts.inputOffset : m_facts.outputOffset);
            if (start > quint64(AreaRange::MaxStartBit) || field > AreaRange::MaxChannelField)
                return refuse(overrun, row.edit);
            if (input)
                image.setInputArea(int(start), field);
            else
                image.setOutputArea(int(start), field);
            break;
        }
        case ConfigRow::Value: {
            if (!row.edit)
                break;
            const QString text = row.edit->text();
            if (m_module->isSpeedParameter(item.name)) {
                bool ok = false;
                const uint v = text.trimmed().toUInt(&ok, 10);
                // A validator may change the text and cursor position passed to it, so it gets
                // copies, and the text sent on stays as the user typed it.
                QString checked = text;
                int position = 0;
                const QValidator *validator = row.edit->validator();
                if (!ok || v > 100 || (validator && validator->validate(checked, position) != QValidator::Acceptable))
                    return refuse(tr("参数“%1”只允许输入 0～100 的整数。").arg(item.name), row.edit);
            }
            // Text would reach the device as 0, and a number the item's bits cannot hold cut to
            // its low bits.
            switch (image.setText({item.bitAddress, item.bitLength}, text)) {
            // These two results concern the item's place in the record and not the typed text, so
            // they share one message.
            case ParameterImage::OutsideRecord:
            case ParameterImage::ReadOnly:
                return refuse(tr("参数位范围无效，参数设置失败!"), row.edit);
            case ParameterImage::NotANumber:
                return refuse(tr("参数“%1”不是有效的数字，参数设置失败!").arg(item.name), row.edit);
            case ParameterImage::DoesNotFit:
                return refuse(tr("参数“%1”超出取值范围，参数设置失败!").arg(item.name), row.edit);
            case ParameterImage::Accepted:
                break;
            }
            break;
        }
        case ConfigRow::Choice: {
            if (!row.choice)
                break;
            // Cutting keeps the low bits: key 5 in an item two bits long goes out as 1.
            const int key = enumKey(item, row.choice->currentText());
            // A key the item's bits cannot hold goes in cut to them, as the choice list stands.
            const quint32 kept = quint32(key) & ValueRange::keyMask(item.bitLength);
            // The masked key already fits the item's bits, so only refusals about the bit range
            // are tested.
            const ParameterImage::Refusal refused = image.setValue({item.bitAddress, item.bitLength}, kept);
            if (refused == ParameterImage::OutsideRecord || refused == ParameterImage::ReadOnly)
                return refuse(tr("参数位范围无效，参数设置失败!"), row.choice);
            break;
        }
        case ConfigRow::ReadOnly:
            break;
        }
    }
    if (!image.finish(*m_module))
        return refuse(tr("控制模式无效，参数设置失败!"));
    // The extent is checked on the words as they go out, channel counts of the control mode included.
    const int bitSize = m_facts.bitSize;
    // With one bit per channel and an alignment of 8, a start at 504 with a field of 9 is rounded
    // up to 16 bits, ends at 520 and is refused; a field of 8 ends at exactly 512 and fits. No
    // editor is named, since the start and the channel count both play a part.
    if (!AreaRange::fits(image.inputAddress(), image.inputChannelField(), bitSize, unit))
        return refuse(tr("输入地址超限,参数设置失败!"));
    if (!AreaRange::fits(image.outputAddress(), image.outputChannelField(), bitSize, unit))
        return refuse(tr("输出地址超限,参数设置失败!"));
    // Cleared on success, so a string the caller uses again does not keep the text of an earlier
    // refusal.
    if (refusal)
        refusal->clear();
    if (finished)
        *finished = image;
    return image.toByteArray();
}
