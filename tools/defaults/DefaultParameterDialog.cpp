/*
 * Builds one entry per module model that can hold user defaults and edits one entry at a time in a
 * table. The combo box row, the row stored in the completer's items and currentIndex are all
 * positions in entries, so that list must keep its order once the constructor has filled the box.
 * Choosing a model by box or search line ends in selectModel, which reads the old table back
 * through collectValues, keeps it in memory and fills the table again. Saving uses the same
 * checks, writes the file, emits the signal and then blocks further saves until
 * setSyncRunning(false) arrives.
 */
#include "tools/defaults/DefaultParameterDialog.h"

#include "model/ItemInfo.h"
#include "model/ValueRange.h"
#include "model/OwnedItemGroups.h"
#include "widgets/ParameterEditors.h"
#include "widgets/UiNotify.h"

#include "ui_DefaultParameterDialog.h"

#include <QComboBox>
#include <QCompleter>
#include <QDebug>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QSignalBlocker>
#include <QStandardItemModel>

#include <algorithm>

namespace {

const QString ConfigData = QStringLiteral("CONFIG-DATA");
constexpr int EntryRole = Qt::UserRole;
constexpr int SearchRole = Qt::UserRole + 1;

// The search line shows the chosen model's display text, not the text it was matched on.
class DeviceSearchCompleter : public QCompleter
{
public:
    using QCompleter::QCompleter;
    QString pathFromIndex(const QModelIndex &index) const override
    {
        return index.data(Qt::DisplayRole).toString();
    }
};

// Cuts a signed enum key to the parameter's width so that it can be looked up by an unsigned
// value: under a mask of 0xFF the key -1 becomes 255.
quint32 enumMask(int bitLength)
{
    return ValueRange::keyMask(bitLength);
}

} // namespace

DefaultParameterDialog::DefaultParameterDialog(const QList<ZarnBaseXML::DeviceLibrary> &libraries, QWidget *parent,
                                               const QString &directory)
    : QDialog(parent), ui(new Ui::DefaultParameterDialog), folder(directory)
{
    ui->setupUi(this);
    ui->parameterTable->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    buildModelList(libraries);
    for (const ModelEntry &entry : qAsConst(entries))
        ui->modelComboBox->addItem(entry.displayText);

    auto *completionModel = new QStandardItemModel(ui->deviceSearchEdit);
    for (int row = 0; row < entries.size(); ++row) {
        auto *item = new QStandardItem(entries[row].displayText);
        // The completer hands back an index of its filtered list, whose row differs from the
        // position in entries, so the position travels with the item.
        item->setData(row, EntryRole);
        item->setData(entries[row].searchText, SearchRole);
        completionModel->appendRow(item);
    }
    auto *completer = new DeviceSearchCompleter(completionModel, ui->deviceSearchEdit);
    completer->setCompletionRole(SearchRole);
    completer->setFilterMode(Qt::MatchContains);
    completer->setCaseSensitivity(Qt::CaseInsensitive);
    ui->deviceSearchEdit->setCompleter(completer);
    connect(completer, QOverload<const QModelIndex &>::of(&QCompleter::activated), this,
            [this](const QModelIndex &index) {
                if (index.isValid())
                    ui->modelComboBox->setCurrentIndex(index.data(EntryRole).toInt());
            });

    // Connected only after the box is filled; otherwise the first addItem would already call
    // selectModel.
    connect(ui->modelComboBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &DefaultParameterDialog::selectModel);
    connect(ui->saveButton, &QPushButton::clicked, this, &DefaultParameterDialog::saveCurrentModel);
    connect(ui->closeButton, &QPushButton::clicked, this, &QDialog::reject);

    if (entries.isEmpty()) {
        ui->deviceSearchEdit->setEnabled(false);
        // Adding the first item to an empty box does emit currentIndexChanged(0), but selectModel
        // drops it because index 0 is not below the empty list's size. currentIndex stays -1.
        ui->modelComboBox->addItem(tr("未找到可编辑的 CONFIG-DATA 型号"));
        ui->modelComboBox->setEnabled(false);
        ui->saveButton->setEnabled(false);
    } else {
        // The box has stood on row 0 since it was filled, so no change signal will come for it and
        // the first table has to be requested here.
        selectModel(0);
    }
}

DefaultParameterDialog::~DefaultParameterDialog()
{
    delete ui;
}

void DefaultParameterDialog::buildModelList(const QList<ZarnBaseXML::DeviceLibrary> &libraries)
{
    QSet<QString> files;
    for (const ZarnBaseXML::DeviceLibrary &library : libraries) {
        for (const ZarnBaseXML::ModulePtr &module : library.modules) {
            if (!module || module->dictionary.objects.isEmpty())
                continue;
            // The same group builder as the module objects', so the signatures agree.
            OwnedItemGroups groups(module->dictionary.buildItemGroups());
            // config points into groups, which dies at the end of this pass, so the entry takes
            // over only keys and strings. It may be null, and the loop over its items relies on
            // buildModel having refused that case.
            const ItemsInfo *config = groups.byName(ConfigData);
            ModelEntry entry;
            QString error;
            if (!UserDefaultStore::buildModel(module->libraryId, module->moduleIdent, config, &entry.model, &error)) {
                if (config)
                    qWarning() << "Default parameter model skipped:" << module->moduleIdent << error;
                continue;
            }
            for (const ItemInfo *item : config->items) {
                quint16 key = 0;
                if (!UserDefaultStore::parameterKey(entry.model, item, &key))
                    continue;
                // Rows follow the item order of the group, whereas the maps keyed by parameter
                // would sort them by key.
                entry.rowKeys.append(key);
                const quint32 mask = enumMask(item->bitLength);
                QMap<quint32, QString> &names = entry.enumNames[key];
                for (auto it = item->enumMap.cbegin(); it != item->enumMap.cend(); ++it)
                    names.insert(quint32(it.key()) & mask, it.value());
                // The reference above created a map for this key even when the item has no enum,
                // so an empty one is taken out again.
                if (names.isEmpty())
                    entry.enumNames.remove(key);
            }
            const QString name = module->name.isEmpty() ? module->typeText : module->name;
            entry.displayText = library.manufacturer + QStringLiteral(" / ") + name + QStringLiteral(" (")
                                + module->moduleIdent + QLatin1Char(')');
            entry.searchText = entry.displayText + QLatin1Char(' ') + module->typeText;
            const QString file = UserDefaultStore::filePath(folder, entry.model);
            // Models that lead to the same file would overwrite each other's defaults, so the
            // first one met in library order is kept and later ones are left out.
            if (files.contains(file))
                continue;
            files.insert(file);
            entries.append(entry);
        }
    }
    // Sorting has to happen before the constructor copies the entries into the box and the
    // completer, which remember positions.
    std::sort(entries.begin(), entries.end(),
              [](const ModelEntry &a, const ModelEntry &b) { return a.displayText < b.displayText; });
}

// Leaving a model requires its table to be valid. If a cell is refused, the box is put back to the
// old model with its signals blocked, and the table stays as typed. Valid edits are kept in the
// entry without being written to disk, so they reappear when the user returns to that model.
void DefaultParameterDialog::selectModel(int index)
{
    if (index < 0 || index >= entries.size() || index == currentIndex)
        return;
    if (currentIndex >= 0) {
        UserDefaultStore::Values values;
        if (!collectValues(&values)) {
            const QSignalBlocker blocker(ui->modelComboBox);
            ui->modelComboBox->setCurrentIndex(currentIndex);
            return;
        }
        entries[currentIndex].editedValues = values;
    }
    currentIndex = index;
    ModelEntry &entry = entries[index];
    if (!entry.loaded) {
        QString error;
        if (!UserDefaultStore::load(folder, entry.model, &entry.editedValues, &error))
            qWarning() << "Default parameter file ignored:" << error;
        // Set after a failed load too: the file is read once per entry, and a later visit must not
        // replace edits held in memory.
        entry.loaded = true;
    }
    fillParameterTable();
}

// A value 3 named "Fast" gives "Fast (3)"; a value without a name, or with an empty one, gives
// just "3".
QString DefaultParameterDialog::enumText(const ModelEntry &entry, quint16 key, quint32 value) const
{
    const QString text = entry.enumNames.value(key).value(value);
    return text.isEmpty() ? QString::number(value) : text + QStringLiteral(" (") + QString::number(value) + QLatin1Char(')');
}

void DefaultParameterDialog::fillParameterTable()
{
    QTableWidget *table = ui->parameterTable;
    // Dropping to zero rows first removes the previous model's items and editors, so none of them
    // survives in a reused row.
    table->setRowCount(0);
    const ModelEntry &entry = entries[currentIndex];
    table->setRowCount(entry.rowKeys.size());
    for (int row = 0; row < entry.rowKeys.size(); ++row) {
        const quint16 key = entry.rowKeys[row];
        const UserDefaultStore::Parameter parameter = entry.model.parameters.value(key);
        auto *name = new QTableWidgetItem(parameter.name);
        // collectValues finds the parameter again through this key, not through the row number or
        // the name.
        name->setData(Qt::UserRole, key);
        table->setItem(row, 0, name);
        table->setItem(row, 1, new QTableWidgetItem(enumText(entry, key, parameter.xmlDefault)));
        const quint32 edited = entry.editedValues.value(key, parameter.xmlDefault);
        if (!parameter.enumValues.isEmpty()) {
            QMap<quint32, QString> choices = entry.enumNames.value(key);
            // The description default may be missing from the enum. It is offered anyway, shown as
            // a bare number, and collectValues accepts it as well.
            if (!choices.contains(parameter.xmlDefault))
                choices.insert(parameter.xmlDefault, QString());
            QMap<quint64, QString> texts;
            for (auto it = choices.cbegin(); it != choices.cend(); ++it)
                texts.insert(it.key(), enumText(entry, key, it.key()));
            QComboBox *combo = ParameterEditors::keyedChoiceBox(texts, edited);
            table->setCellWidget(row, 2, combo);
            // Connected after the box has its starting value, so filling the table does not count
            // as an edit.
            connect(combo, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
                    &DefaultParameterDialog::markUnsaved);
        } else {
            // Ten digits cover every 32-bit value; the check before saving refuses what they overshoot.
            QLineEdit *edit = ParameterEditors::digitsEdit(QString::number(edited), 10);
            table->setCellWidget(row, 2, edit);
            connect(edit, &QLineEdit::textChanged, this, &DefaultParameterDialog::markUnsaved);
        }
    }
    updateSaveButton();
}

void DefaultParameterDialog::warn(const QString &text)
{
    UiNotify::warning(this, tr("警告"), text);
}

// Reads the editors into `values`, stopping at the first refused row with a warning and the focus
// on its editor. On false the map may be partly filled, so callers must discard it. The store's
// own validate runs last, over the complete set.
bool DefaultParameterDialog::collectValues(UserDefaultStore::Values *values)
{
    values->clear();
    const ModelEntry &entry = entries[currentIndex];
    QTableWidget *table = ui->parameterTable;
    for (int row = 0; row < table->rowCount(); ++row) {
        const quint16 key = quint16(table->item(row, 0)->data(Qt::UserRole).toUInt());
        const UserDefaultStore::Parameter parameter = entry.model.parameters.value(key);
        QWidget *editor = table->cellWidget(row, 2);
        bool read = false;
        quint64 value = 0;
        if (auto *combo = qobject_cast<QComboBox *>(editor)) {
            if (combo->currentIndex() >= 0) {
                value = combo->currentData().toULongLong();
                read = true;
            }
        } else if (auto *edit = qobject_cast<QLineEdit *>(editor)) {
            value = edit->text().toULongLong(&read, 10);
        }
        // The range is checked on the 64-bit number before it is narrowed: 4294967296 fits in ten
        // digits and would turn into 0 as a quint32. A box without a selection or an empty line
        // leaves `read` false and is refused.
        const bool allowed = read && value <= 0xFFFFFFFFull && value <= parameter.maxValue
                             && (parameter.enumValues.isEmpty() || parameter.enumValues.contains(quint32(value))
                                 || quint32(value) == parameter.xmlDefault);
        if (!allowed) {
            warn(tr("参数“%1”超出范围或不属于合法枚举。").arg(parameter.name));
            if (editor)
                editor->setFocus();
            return false;
        }
        values->insert(key, quint32(value));
    }
    QString error;
    if (!UserDefaultStore::validate(entry.model, *values, &error)) {
        warn(error);
        return false;
    }
    return true;
}

// The file is written first; if that fails, neither the entry nor the sync state changes and the
// user can try again.
void DefaultParameterDialog::saveCurrentModel()
{
    if (currentIndex < 0 || syncRunning)
        return;
    UserDefaultStore::Values values;
    if (!collectValues(&values))
        return;
    ModelEntry &entry = entries[currentIndex];
    QString error;
    if (!UserDefaultStore::save(folder, entry.model, values, &error)) {
        warn(error);
        return;
    }
    entry.editedValues = values;
    // Raised before the signal, because a directly connected receiver may call
    // setSyncRunning(false) during the emit, and setting the flag afterwards would lock saving
    // again.
    syncRunning = true;
    ui->saveButton->setEnabled(false);
    emit sigUserDefaultSaved(entry.model, values);
}

// No changed flag is kept: an edit just re-evaluates the button, so typing during a sync cannot
// enable it.
void DefaultParameterDialog::markUnsaved()
{
    if (currentIndex >= 0)
        updateSaveButton();
}

void DefaultParameterDialog::setSyncRunning(bool running)
{
    syncRunning = running;
    updateSaveButton();
}

// The sync state belongs to the whole dialog, so switching to another model while a sync runs
// leaves saving disabled there too.
void DefaultParameterDialog::updateSaveButton()
{
    ui->saveButton->setEnabled(currentIndex >= 0 && !syncRunning);
}
