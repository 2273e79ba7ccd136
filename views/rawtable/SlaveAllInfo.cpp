/*
 * Shows a module's raw record as a table of line edits and keeps a write image in step with them.
 * fill builds the fields and wires textChanged of the editable ones before setting their text, so
 * loading a record and typing reach the image by the same path. A click on the button has refusal
 * read the field texts, then locks the table and emits the image under a new request id. The table
 * stays locked until onConfigChangeFinished receives that same id, or abortConfigChange ends the
 * request.
 */
#include "views/rawtable/SlaveAllInfo.h"

#include "ui_SlaveAllInfo.h"
#include "model/ValueRange.h"
#include "views/common/AreaRange.h"
#include "views/common/RequestIds.h"
#include "widgets/UiNotify.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QTableWidgetItem>

namespace {
// Raw tables are rebuilt with every selection; drawing their ids from one counter keeps a late
// outcome of an abandoned table from ever matching a request of the table that replaced it.
quint64 s_lastRequestId = 0;

QString hex(uint value, int digits)
{
    // The digit count is a minimum: 0x1A with 4 digits gives "001A", while a wider value is not
    // cut.
    return QStringLiteral("%1").arg(value, digits, 16, QLatin1Char('0')).toUpper();
}

// A decimal field as the editors read it: 0 when it is not a number.
int decimal(const QLineEdit *field)
{
    bool ok = false;
    const int n = field->text().trimmed().toInt(&ok, 10);
    // The 0 is only a placeholder in the image; refusal reads the text again and tells "abc" from
    // a real 0.
    return ok ? n : 0;
}
} // namespace

SlaveAllInfo::SlaveAllInfo(QWidget *parent) : QDialog(parent), ui(new Ui::SlaveAllInfo)
{
    ui->setupUi(this);
    setContentsMargins(0, 0, 0, 0);
}

SlaveAllInfo::~SlaveAllInfo()
{
    delete ui;
}

void SlaveAllInfo::setAreaUnits(int bitSize, int alignment)
{
    // Clamped so the extent check works with at least one bit per channel; an alignment other than
    // 8 counts as 1. Only refusal uses the two values, so they may be set before or after fill.
    m_bitSize = qMax(1, bitSize);
    m_alignment = alignment == 8 ? 8 : 1;
}

QLineEdit *SlaveAllInfo::addField(int row, int column, const QString &text)
{
    auto *field = new QLineEdit(text);
    ui->tableWidget->setCellWidget(row, column, field);
    return field;
}

void SlaveAllInfo::addText(int row, int column, const QString &text)
{
    ui->tableWidget->setItem(row, column, new QTableWidgetItem(text));
}

// Rebuilds the table from one record. Setting the initial texts also fills the new write image, so
// sending without an edit writes back the decoded station, areas and words.
void SlaveAllInfo::fill(int station, const QByteArray &record)
{
    m_writeImage = ParameterImage();
    m_words.clear();
    QTableWidget *table = ui->tableWidget;
    // A record under 32 bytes is not decoded: the image stays at its defaults, and button and
    // table are disabled so that nothing can be sent from it.
    if (record.size() < 32) {
        ui->pushButton->setEnabled(false);
        ui->pushButton->setToolTip(tr("设备参数数据长度不足，无法修改。"));
        table->setEnabled(false);
        return;
    }
    const VUDOREDO info = VUDOREDO::fromPayload(record);
    const int inAddress = ModuleRecords::areaAddress(info.inputWord());
    const int inLength = ModuleRecords::areaChannelField(info.inputWord());
    const int outAddress = ModuleRecords::areaAddress(info.outputWord());
    const int outLength = ModuleRecords::areaChannelField(info.outputWord());

    table->clear();
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    table->setColumnCount(4);
    const int widths[] = {120, 60, 120, 60};
    for (int c = 0; c < 4; ++c)
        table->setColumnWidth(c, widths[c]);
    table->verticalHeader()->setHidden(true);
    table->setHorizontalHeaderLabels({tr("数据类型"), tr("值"), tr("数据类型"), tr("值")});
    table->setRowCount(12);

    addText(0, 0, tr("站号"));
    m_station = addField(0, 1, QString());
    // The field is its own connection context, so the handler ends with the field. The mask only
    // makes the number fit a byte, 300 becoming 44; refusal judges the full text.
    connect(m_station, &QLineEdit::textChanged, m_station,
            [this](const QString &) { m_writeImage.setStationToSet(quint8(decimal(m_station) & 0xFF)); });
    // Must follow the connect: the change from empty text to the number is what puts the station
    // into the image.
    m_station->setText(QString::number(station));

    const struct
    {
        int row;
        QString name;
        int address;
        int length;
        Area *area;
        bool input;
    } areas[] = {{1, tr("输入地址"), inAddress, inLength, &m_input, true},
                 {2, tr("输出地址"), outAddress, outLength, &m_output, false}};
    for (const auto &a : areas) {
        addText(a.row, 0, a.name);
        a.area->address = addField(a.row, 1, QString::number(a.address));
        addText(a.row, 2, tr("长度"));
        a.area->length = addField(a.row, 3, QString());
        a.area->input = a.input;
        // connectArea copies the Area, so both pointers and the input flag have to be set by now.
        // The length text comes last because its change stores address and length together.
        connectArea(*a.area);
        a.area->length->setText(QString::number(a.length));
    }

    // Rows 3..7: raw bytes shown in hexadecimal; the control register shows its bytes in record order.
    const quint16 control = info.controlRegister();
    const struct
    {
        int row, column;
        QString name;
        QString text;
    } raw[] = {{3, 0, tr("中继层数"), hex(info.relayLevel(), 2)},
               {3, 2, tr("故障码"), hex(info.statusByte2(), 2)},
               {4, 0, tr("模块类型"), hex(info.productCode(), 4)},
               {5, 0, QStringLiteral("HW Version"), hex(info.hardwareVersion(), 2)},
               {5, 2, QStringLiteral("APP Version"), hex(info.appVersion(), 2)},
               {6, 0, tr("输入描述"), hex(info.inputDescription(), 2)},
               {6, 2, tr("输出描述"), hex(info.outputDescription(), 2)},
               {7, 0, tr("控制寄存器"), hex(control & 0xFF, 2) + hex(control >> 8, 2)}};
    // These cells are plain items without a handler, so editing one never changes the write image.
    for (const auto &cell : raw) {
        addText(cell.row, cell.column, cell.name);
        addText(cell.row, cell.column + 1, cell.text);
    }

    for (int word = 0; word < 8; ++word) {
        // Two words share a row, from row 8 on: word 5 lands in row 10 with its label in column 2
        // and its field in column 3.
        const int row = 8 + word / 2;
        const int column = (word % 2) * 2;
        addText(row, column, QStringLiteral("CFG%1").arg(word));
        QLineEdit *field = addField(row, column + 1, QString());
        m_words.append(field);
        connectWord(field, word);
        field->setText(QStringLiteral("0x") + hex(info.parameterWord(word), 4));
    }
}

void SlaveAllInfo::connectArea(const Area &area)
{
    for (QLineEdit *field : {area.address, area.length})
        connect(field, &QLineEdit::textChanged, field, [this, area](const QString &) { applyArea(area); });
}

// Runs when either field changes and stores both numbers, since the image takes an area's address
// and length in one call.
void SlaveAllInfo::applyArea(const Area &area)
{
    const int a = decimal(area.address);
    const int n = decimal(area.length);
    // Out-of-range values are refused by the write; the block only mirrors the fields.
    if (area.input)
        m_writeImage.setInputArea(a, n);
    else
        m_writeImage.setOutputArea(a, n);
}

void SlaveAllInfo::connectWord(QLineEdit *field, int word)
{
    connect(field, &QLineEdit::textChanged, field, [this, field, word](const QString &text) {
        bool ok = false;
        QString digits = text.trimmed();
        if (digits.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
            digits = digits.mid(2);
        // The text is hexadecimal with or without the prefix, so "10" means 16. Text that does not
        // parse stores 0 here and is refused at the click.
        const qlonglong v = digits.toLongLong(&ok, 16);
        const quint32 value = ok ? quint32(v) : 0;
        // "12345" is 0x12345 and too large, so the field is rewritten to 0xFFFF. A negative entry
        // ends the same way.
        if (value > 0xFFFF || (ok && v < 0)) {
            // This setText re-enters the handler with a valid value, which passes the check, so
            // the recursion stops after one step.
            field->setText(QStringLiteral("0xFFFF"));
            m_writeImage.setParameterWord(word, 0xFFFF);
            return;
        }
        m_writeImage.setParameterWord(word, quint16(value));
    });
}

// Returns the first problem found, in the order station, input area, output area, CFG words. It
// reads the texts because the image no longer shows whether a 0 was typed or came from unreadable
// input.
QString SlaveAllInfo::refusal() const
{
    // A field that is not a number would go out as 0: station 0, an area at 0, a cleared word.
    const ValueRange::Check station = ValueRange::read(m_station->text(), 0, 128, nullptr);
    if (station == ValueRange::NotANumber)
        return tr("站号不是有效的数字,参数修改失败!");
    if (station == ValueRange::OutOfRange)
        return tr("站号不可超过128!");
    const struct
    {
        const Area &area;
        QString addressText;
        QString lengthText;
        QString addressNumber;
        QString lengthNumber;
    } areas[] = {{m_input, tr("输入地址超限,参数修改失败!"), tr("输入长度超限,参数修改失败!"),
                  tr("输入地址不是有效的数字,参数修改失败!"), tr("输入长度不是有效的数字,参数修改失败!")},
                 {m_output, tr("输出地址超限,参数修改失败!"), tr("输出长度超限,参数修改失败!"),
                  tr("输出地址不是有效的数字,参数修改失败!"), tr("输出长度不是有效的数字,参数修改失败!")}};
    for (const auto &a : areas) {
        qint64 address = 0;
        qint64 length = 0;
        const ValueRange::Check addressCheck = ValueRange::read(a.area.address->text(), 0, AreaRange::MaxStartBit, &address);
        const ValueRange::Check lengthCheck = ValueRange::read(a.area.length->text(), 0, AreaRange::MaxChannelField, &length);
        if (addressCheck == ValueRange::NotANumber)
            return a.addressNumber;
        if (lengthCheck == ValueRange::NotANumber)
            return a.lengthNumber;
        if (lengthCheck == ValueRange::OutOfRange)
            return a.lengthText;
        // The range test comes first, so fits only sees an address and length that were read and
        // lie within their limits. An area that starts in range but ends too far is reported as an
        // address error.
        if (addressCheck == ValueRange::OutOfRange || !AreaRange::fits(int(address), int(length), m_bitSize, m_alignment))
            return a.addressText;
    }
    for (int word = 0; word < m_words.size(); ++word) {
        // Only unreadable text is refused here, because connectWord already replaces too large
        // values while they are typed.
        if (ValueRange::read(m_words.at(word)->text(), 0, 0xFFFF, nullptr, 16) == ValueRange::NotANumber)
            return tr("CFG%1不是有效的数字,参数修改失败!").arg(word);
    }
    return QString();
}

void SlaveAllInfo::setBusy(bool busy)
{
    m_busy = busy;
    ui->pushButton->setEnabled(!busy);
    ui->pushButton->setText(busy ? tr("修改中...") : tr("修改参数"));
    ui->tableWidget->setEnabled(!busy);
}

void SlaveAllInfo::on_pushButton_clicked()
{
    // Without a station field no record has been decoded yet, so there is nothing to send.
    if (m_busy || !m_station)
        return;
    const QString refused = refusal();
    if (!refused.isEmpty()) {
        UiNotify::message(nullptr, tr("警告"), refused, false, 210);
        return;
    }
    m_requestCounter = RequestIds::next(s_lastRequestId);
    // Id and busy state are set before the emit, so an outcome delivered while the signal is still
    // being handled is accepted. Set afterwards, it would be dropped and the table would stay
    // locked.
    setBusy(true);
    emit sigSlaveConfigChange(m_requestCounter, m_writeImage.toByteArray());
}

void SlaveAllInfo::onConfigChangeFinished(qulonglong requestId, bool success, bool uncertain, const QString &message)
{
    // Drops outcomes that arrive when no write is pending or that belong to another request.
    if (!m_busy || requestId != m_requestCounter)
        return;
    setBusy(false);
    if (!message.isEmpty()) {
        // Escaped because a tooltip would render markup in the message. A clean success leaves
        // only the tooltip; a failed or uncertain write also opens a message.
        ui->pushButton->setToolTip(message.toHtmlEscaped());
        if (!success || uncertain)
            UiNotify::message(nullptr, tr("警告"), message, false, 210);
        return;
    }
    // Without a message the text follows the flags, and success is tested before uncertain.
    ui->pushButton->setToolTip(success     ? tr("参数修改成功。")
                               : uncertain ? tr("参数写入结果不确定，请重新读取设备配置。")
                                           : tr("参数修改失败。"));
}

void SlaveAllInfo::abortConfigChange(const QString &message)
{
    // Ends the pending write as a failure under its own id, which unlocks the table; when idle it
    // does nothing.
    if (m_busy)
        onConfigChangeFinished(m_requestCounter, false, false, message);
}
