/*
 * Lets the user pick a module type, edit its CONFIG-DATA parameters and hand out a finished module
 * record. A click in the tree runs onLoadingSlaveInfo, which fills the table and remembers the
 * type's channel counts, offsets and bit size. on_pushButton_clicked relies on that state: it
 * reads the editors back row by row, packs them into a ParameterImage and makes the record from
 * it. takenRefusal then compares the record with the modules already present, and only one without
 * a conflict leaves through sigCreateSlave. Table row n and items[n] must describe the same
 * parameter throughout.
 */
#include "tools/createslave/CreateSlaveView.h"

#include "widgets/dialogs/MessageBox.h"
#include "model/DeviceXmlLodaing.h"
#include "model/ItemInfo.h"
#include "model/ModuleRecords.h"
#include "model/ParameterImage.h"
#include "model/Slave.h"
#include "model/ValueRange.h"
#include "tools/LightTheme.h"
#include "widgets/ParameterEditors.h"
#include "widgets/UiNotify.h"

#include "ui_CreateSlaveView.h"

#include <QComboBox>
#include <QDebug>
#include <QHeaderView>
#include <QLineEdit>
#include <QTableWidgetItem>

namespace {
constexpr int MaxStation = 128;
constexpr int ImageBits = 512;

// Unsigned decimal text; anything else counts as 0.
uint number(const QString &text)
{
    bool ok = false;
    const uint n = text.toUInt(&ok, 10);
    return ok ? n : 0;
}

QTableWidgetItem *fixedCell(const QString &text)
{
    auto *cell = new QTableWidgetItem(text);
    cell->setFlags(cell->flags() & ~Qt::ItemIsEditable);
    return cell;
}
} // namespace

CreateSlaveView::CreateSlaveView(QWidget *parent) : QDialog(parent), ui(new Ui::CreateSlaveView)
{
    ui->setupUi(this);
    CommonDialogs::applySheetFlags(this, false);
    setWindowModality(Qt::ApplicationModal);
    setWindowTitle(tr("添加从站"));
    ui->tableWidget->setStyleSheet(LightTheme::tableStyleSheet());
    for (const ZarnBaseXML::DeviceLibrary &library : DeviceXmlLodaing::instance()->libraries())
        ui->widget->addLibrary(library.manufacturer, library.modules);
    connect(ui->widget, &CreateModel::sigClickedItem, this, &CreateSlaveView::onLoadingSlaveInfo);
}

CreateSlaveView::~CreateSlaveView()
{
    qDebug() << "delete";
    ui->tableWidget->clear();
    items.clear();
    delete ui;
}

// Adds whole characters while they fit, so the cut never splits a UTF-8 sequence. A three-byte
// character followed by "A" with maxBytes 3 gives just the first character; with maxBytes 2 the
// result is empty.
QByteArray CreateSlaveView::utf8Prefix(const QString &text, int maxBytes)
{
    QByteArray out;
    for (int i = 0; i < text.size();) {
        // A surrogate pair is converted as one piece, since half of it has no valid UTF-8 form.
        const int length = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const QByteArray piece = text.mid(i, length).toUtf8();
        if (out.size() + piece.size() > maxBytes)
            break;
        out += piece;
        i += length;
    }
    return out;
}

void CreateSlaveView::onLoadingSlaveInfo(QString ident)
{
    // Library and group rows send an empty ident; a click on them leaves the present table and
    // choice alone.
    if (ident.isEmpty())
        return;
    for (const ZarnBaseXML::DeviceLibrary &library : DeviceXmlLodaing::instance()->libraries()) {
        const ZarnBaseXML::ModulePtr module = library.modules.value(ident);
        if (!module || module->dictionary.objects.isEmpty())
            continue;
        // The table is rebuilt before the groups its rows point into are replaced.
        ui->tableWidget->clear();
        ui->tableWidget->setRowCount(0);
        items.clear();
        groups.reset(module->dictionary.buildItemGroups());
        chosenIdent = ident;
        chosenType = module->typeText;
        // Each area row shows, and the record carries, the channels of its own direction.
        chosenInputChannels = module->inputChannelCount;
        chosenOutputChannels = module->outputChannelCount;
        chosenInputOffset = module->inputOffs;
        chosenOutputOffset = module->outputOffs;
        // At least 1, because a bit size of 0 would give the area no width in the range and
        // overlap checks.
        chosenBitSize = qMax(1, module->bitSize);

        QTableWidget *table = ui->tableWidget;
        table->setColumnCount(3);
        table->setHorizontalHeaderLabels({tr("参数类型"), tr("参数值"), tr("IO通道数量")});
        table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
        table->verticalHeader()->setHidden(true);
        ItemsInfo *config = groups.byClass(GROUP_CONFIG_DATA);
        // Without this group items stays empty, and on_pushButton_clicked refuses to create the
        // module.
        if (!config)
            continue;
        items = config->items;
        table->setRowCount(items.size());
        for (int row = 0; row < items.size(); ++row) {
            const ItemInfo *item = items[row];
            // A null item leaves its row blank but still takes up a row, which keeps rows and
            // items in step.
            if (!item)
                continue;
            auto *name = fixedCell(item->name);
            table->setItem(row, 0, name);
            const QString kind = QString::number(item->paramType);
            // The parameter type is tested before the style, so station and area rows get a number
            // editor whatever their style. on_pushButton_clicked tests in the same order and
            // expects the same kind of widget, so both chains have to change together. Rows of the
            // last branch have no editor and are not written to the image.
            if (item->paramType == PARAM_SID) {
                name->setToolTip(kind);
                table->setCellWidget(row, 1, ParameterEditors::numberEdit(QString::number(item->station)));
                table->setItem(row, 2, fixedCell(QStringLiteral("--")));
            } else if (item->paramType == PARAM_INPUT || item->paramType == PARAM_OUTPUT) {
                name->setToolTip(kind);
                table->setCellWidget(row, 1,
                                     ParameterEditors::numberEdit(QString::number(item->bitAddress),
                                                                  ParameterEditors::Pinned));
                const bool input = item->paramType == PARAM_INPUT;
                table->setItem(row, 2, fixedCell(QString::number(input ? chosenInputChannels : chosenOutputChannels)));
            } else if (item->style == STYLE_COMBOBOX) {
                name->setToolTip(kind);
                table->setCellWidget(
                    row, 1,
                    ParameterEditors::choiceBox(item->enumMap.values(), ZarnBase::valueToInt(item->value)));
                table->setItem(row, 2, fixedCell(QStringLiteral("--")));
            } else if (item->style == STYLE_LINEEDIT) {
                table->setCellWidget(
                    row, 1,
                    ParameterEditors::numberEdit(QString::number(ZarnBase::valueToInt(item->value)),
                                                 ParameterEditors::Pinned));
                table->setItem(row, 2, fixedCell(QString()));
            } else {
                name->setToolTip(kind);
                table->setItem(row, 1, fixedCell(QString::number(item->station)));
                table->setItem(row, 2, fixedCell(QStringLiteral("--")));
            }
        }
    }
}

void CreateSlaveView::refuse(const QString &text)
{
    UiNotify::message(nullptr, tr("警告"), text, false, 210);
}

// Returns the text of the first conflict, or an empty string when there is none or no
// existingModules callback is set. Stations are compared for all modules before any area, so a
// station conflict is the one reported when both exist.
QString CreateSlaveView::takenRefusal(int station, quint16 inputWord, quint16 outputWord) const
{
    if (!existingModules)
        return QString();
    const QList<Slave *> modules = existingModules();
    auto overlaps = [](quint16 start, quint16 length, quint16 word, int bitSize) {
        // An area without length or channels takes up no bits and cannot collide.
        const int field = ModuleRecords::areaChannelField(word);
        if (length == 0 || field == 0)
            return false;
        const int begin = ModuleRecords::areaAddress(word);
        // Both ranges exclude their end, so neighbours may touch. Against an existing area of
        // start 16 and length 8, a new one at 8 with 2 channels of 4 bits ends at 16 and passes;
        // at 20 it overlaps.
        return begin < start + length && start < begin + field * bitSize;
    };
    for (const Slave *s : modules) {
        // Station 0 is exempt, so several modules may carry it.
        if (s && station != 0 && s->stationNumber() == station)
            return tr("站号 %1 已被其它从站占用，无法添加。").arg(station);
    }
    for (const Slave *s : modules) {
        if (!s)
            continue;
        // Four 16-bit values are packed in one number, from the lowest bits up: input start, input
        // length, output start, output length.
        const quint64 areas = s->ioAreas();
        if (overlaps(quint16(areas), quint16(areas >> 16), inputWord, chosenBitSize))
            return tr("输入地址与其它从站重叠，无法添加。");
        if (overlaps(quint16(areas >> 32), quint16(areas >> 48), outputWord, chosenBitSize))
            return tr("输出地址与其它从站重叠，无法添加。");
    }
    return QString();
}

// Every refusal returns before the signal is emitted, so a rejected entry creates nothing and
// leaves the table as typed for correction.
void CreateSlaveView::on_pushButton_clicked()
{
    if (chosenIdent.isEmpty() || items.isEmpty())
        return refuse(tr("未选择从站型号，无法添加。"));
    ParameterImage image;

    QTableWidget *table = ui->tableWidget;
    for (int row = 0; row < items.size() && row < table->rowCount(); ++row) {
        const ItemInfo *item = items[row];
        if (!item)
            continue;
        QWidget *cell = table->cellWidget(row, 1);
        // A row without an editor gives null for both casts, and the branches below then skip it.
        auto *edit = qobject_cast<QLineEdit *>(cell);
        auto *combo = qobject_cast<QComboBox *>(cell);
        if (item->paramType == PARAM_SID) {
            if (!edit)
                continue;
            const uint station = number(edit->text());
            // Tested before the narrowing to quint8, which would turn 257 into station 1.
            if (station > MaxStation)
                return refuse(tr("站号不可超过128!"));
            image.setStationToSet(quint8(station));
        } else if (item->paramType == PARAM_INPUT || item->paramType == PARAM_OUTPUT) {
            if (!edit)
                continue;
            const bool input = item->paramType == PARAM_INPUT;
            const uint start = number(edit->text());
            const int channelField = input ? chosenInputChannels + chosenInputOffset : chosenOutputChannels + chosenOutputOffset;
            // The range test and the area setters use this same count. With 16 channels of 1 bit,
            // start 496 ends exactly at 512 and passes, while 497 is refused. Testing start by
            // itself first also stops a huge number whose unsigned sum would wrap round to a small
            // one.
            const uint channels = uint(ModuleRecords::areaChannelField(quint16(channelField)));
            // The start field holds bit addresses 0..511; a larger start would wrap to the bottom
            // of the image and overlap another module.
            if (start >= ImageBits || start + channels * uint(chosenBitSize) > ImageBits)
                return refuse(input ? tr("输入地址超限,参数设置失败!") : tr("输出地址超限,参数设置失败!"));
            if (input)
                image.setInputArea(int(start), int(channels));
            else
                image.setOutputArea(int(start), int(channels));
        } else if (item->style == STYLE_COMBOBOX || item->style == STYLE_LINEEDIT) {
            quint64 value = 0;
            if (item->style == STYLE_COMBOBOX) {
                if (!combo)
                    continue;
                const QString current = combo->currentText();
                // The box yields only its text, so the key is looked up by label, and the first
                // entry with that label wins. If none matches, value stays 0.
                for (auto it = item->enumMap.cbegin(); it != item->enumMap.cend(); ++it) {
                    if (it.value() == current) {
                        // A negative key keeps its bit pattern: -1 becomes 4294967295, which the
                        // mask below then cuts to the item's width.
                        value = quint32(it.key());
                        break;
                    }
                }
            } else {
                // The typed text is not parsed here; it goes to setText as it stands, so that a
                // non-number and a number too large can be refused with different messages.
                if (!edit)
                    continue;
            }
            // A value its bits cannot hold would be cut; text would go in as 0. A choice goes in
            // cut to the item's bits, as its list stands.
            const ParameterImage::Field place{item->bitAddress, item->bitLength};
            const ParameterImage::Refusal refused =
                item->style == STYLE_LINEEDIT
                    ? image.setText(place, edit->text())
                    : image.setValue(place, quint32(value) & ValueRange::keyMask(item->bitLength));
            if (refused == ParameterImage::OutsideRecord || refused == ParameterImage::ReadOnly)
                return refuse(tr("参数“%1”的位范围超出参数区，无法添加。").arg(item->name));
            if (refused == ParameterImage::NotANumber)
                return refuse(tr("参数“%1”不是有效的数字，无法添加。").arg(item->name));
            if (refused == ParameterImage::DoesNotFit)
                return refuse(tr("参数“%1”超出取值范围，无法添加。").arg(item->name));
        }
    }
    // The information record of a module made by hand: the image widened, the product code and the model
    // text.
    VUDOREDO made = image.record().widened();
    bool codeRead = false;
    // The product code is read as hexadecimal from the last four characters of the ident: an
    // ending of "00A1" gives 161. If they are not hexadecimal, no code is set here.
    const uint code = chosenIdent.right(4).toUInt(&codeRead, 16);
    if (codeRead && code <= 0xFFFF)
        made.setProductCode(quint16(code));
    made.setModelText(utf8Prefix(chosenType, TypeTextBytes));
    // The comparison uses the values held by the finished record, not the texts in the table, so
    // it tests exactly what would be handed out.
    const QString taken = takenRefusal(made.station(), made.inputWord(), made.outputWord());
    if (!taken.isEmpty())
        return refuse(taken);
    emit sigCreateSlave(made.station(), made.toByteArray());
}
