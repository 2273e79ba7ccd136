/*
 * Runs the default parameter editor on libraries written for each test, with its save folder
 * inside the same data root. Choosing a model fills the table, and leaving the model or saving it
 * first checks the typed values. A save writes a file, emits the model with its values and keeps
 * the Save button off until `setSyncRunning(false)` is called. The tests follow this path through
 * the dialog's child widgets, its signal and the notices caught by the notifier, and a second
 * editor on the same folder shows what was stored.
 */
#include "ToolsFixture.h"

#include "tools/defaults/DefaultParameterDialog.h"

#include <QComboBox>
#include <QCompleter>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTableWidget>
#include <QtTest>

using namespace ToolsTest;

// The default parameter editor: which models it offers, the search, editing, the checks before
// saving, and the saved values read back by the next editor.
namespace {

// Five items, of which only the range and the filter get a table row; station, input address and
// the read-only item are left out. The range's default, 4, fits its 3 bits although no choice has
// that value.
Module analog()
{
    Module m;
    m.ident = "#00003201";
    m.moduleClass = "AI";
    m.type = "VZ-AI4";
    m.name = "模拟量输入";
    Item range = item("量程", "other", "ComboBox", 0x10, 0, 3);
    range.enums = {{0, "4~20mA"}, {1, "0~20mA"}, {2, "0~10V"}};
    range.defaultHex = "04"; // not among the choices
    Item filter = item("滤波", "other", "LineEdit", 0x14, 16, 8);
    filter.defaultHex = "04";
    Item reserved = item("保留", "other", "Label", 0x15, 24, 4);
    reserved.access = "ro";
    m.items = {item("站号", "sid", "Label", 1, 0, 8), item("输入地址", "input", "Label", 2, 0, 16), range, filter,
               reserved};
    return m;
}

// With an empty name the model is listed by its type. Its one parameter is 32 bits wide, the width
// that `widthLimits` tests.
Module pulse()
{
    Module m;
    m.ident = "#00003305";
    m.moduleClass = "AIAO";
    m.type = "VZ-B12";
    m.name = "";
    m.items = {item("计数", "other", "LineEdit", 0x20, 96, 32)};
    return m;
}

// Its only item is read-only, so there is nothing to edit and the dialog skips the model with a
// warning.
Module readOnly()
{
    Module m;
    m.ident = "#00003101";
    m.type = "VZ-RO";
    Item it = item("只读", "other", "Label", 0x10, 0, 8);
    it.access = "ro";
    m.items = {it};
    return m;
}

// Build it after `root->reload()`, because the dialog gets its libraries in the constructor. In
// the table, column 0 is the name, column 1 the description default and column 2 the editor.
struct Editor
{
    explicit Editor(const QString &folder)
        : dialog(DeviceXmlLodaing::instance()->libraries(), nullptr, folder),
          saved(&dialog, &DefaultParameterDialog::sigUserDefaultSaved)
    {
    }
    QTableWidget *table() { return dialog.findChild<QTableWidget *>("parameterTable"); }
    QComboBox *models() { return dialog.findChild<QComboBox *>("modelComboBox"); }
    QPushButton *save() { return dialog.findChild<QPushButton *>("saveButton"); }
    QLineEdit *search() { return dialog.findChild<QLineEdit *>("deviceSearchEdit"); }
    QComboBox *combo(int row) { return qobject_cast<QComboBox *>(table()->cellWidget(row, 2)); }
    QLineEdit *edit(int row) { return qobject_cast<QLineEdit *>(table()->cellWidget(row, 2)); }
    // Looks the position up by ident, since the list is not in file order. It gives -1 for a model
    // that is not offered.
    int modelIndex(const QString &ident)
    {
        for (int i = 0; i < dialog.modelEntries().size(); ++i)
            if (dialog.modelEntries()[i].model.moduleIdent == ident)
                return i;
        return -1;
    }
    DefaultParameterDialog dialog;
    // Declared after `dialog`, which must exist before the spy can connect to it.
    QSignalSpy saved;
};

} // namespace

class tst_DefaultParameterDialog : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void modelsOffered();
    void search();
    void editSaveAndReload();
    void invalidValueKeepsModel();
    void widthLimits_data();
    void widthLimits();
    void valuesKeptWhileDialogLives();
    void libraryWithoutEditableModels();

private:
    std::unique_ptr<DataRoot> root;
    std::unique_ptr<Notifier> notes;
    QString folder;
};

void tst_DefaultParameterDialog::initTestCase()
{
    // Sends QStandardPaths to Qt's test locations, away from the user's own settings and data.
    QStandardPaths::setTestModeEnabled(true);
}

void tst_DefaultParameterDialog::init()
{
    root = std::make_unique<DataRoot>();
    notes = std::make_unique<Notifier>();
    // A folder below the fresh data root, so values saved by one test are not read by the next.
    folder = root->path("UserDefaults");
    QVERIFY(writeFile(root->path("Xml/a.xml"), description("Maker", "P", {analog(), pulse(), readOnly()})));
    // The same library identity again: its models are not offered twice.
    QVERIFY(writeFile(root->path("Xml/b.xml"), description("Maker", "P", {analog()})));
    root->reload();
}

void tst_DefaultParameterDialog::cleanup()
{
    notes.reset();
    root.reset();
}

void tst_DefaultParameterDialog::modelsOffered()
{
    // Must come before the editor is built, because the warning is logged during construction. The
    // test also fails if the expected warning does not come.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Default parameter model skipped: \"#00003101\""));
    Editor e(folder);
    QCOMPARE(e.dialog.modelEntries().size(), 2);
    QCOMPARE(e.models()->count(), 2);
    // The second module of the file is listed first. It shows its type for lack of a name, while
    // the other shows its name.
    QCOMPARE(e.models()->itemText(0), QStringLiteral("Maker / VZ-B12 (#00003305)"));
    QCOMPARE(e.models()->itemText(1), QStringLiteral("Maker / 模拟量输入 (#00003201)"));
    // The search text is the label plus the type, so a model can be found by a type that its label
    // does not show.
    QCOMPARE(e.dialog.modelEntries()[1].searchText, QStringLiteral("Maker / 模拟量输入 (#00003201) VZ-AI4"));
    QCOMPARE(e.dialog.shownIndex(), 0);
    QVERIFY(e.save()->isEnabled());
    QCOMPARE(e.table()->rowCount(), 1);
    QCOMPARE(e.table()->item(0, 0)->text(), QStringLiteral("计数"));
}

void tst_DefaultParameterDialog::search()
{
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Default parameter model skipped"));
    Editor e(folder);
    QCompleter *completer = e.search()->completer();
    QVERIFY(completer);
    // The match may start anywhere in the search text and ignores case: "3305" is inside the
    // ident, and "vz-ai" finds "VZ-AI4" but not "VZ-B12".
    completer->setCompletionPrefix("3305");
    QCOMPARE(completer->completionCount(), 1);
    completer->setCompletionPrefix("vz-ai");
    QCOMPARE(completer->completionCount(), 1);
    completer->setCompletionPrefix("maker");
    QCOMPARE(completer->completionCount(), 2);
    completer->setCompletionPrefix("vz-ai");
    const QModelIndex chosen = completer->completionModel()->index(0, 0);
    // The completer puts the label in the search field, not the longer text that was searched.
    QCOMPARE(completer->pathFromIndex(chosen), QStringLiteral("Maker / 模拟量输入 (#00003201)"));
    // Stands in for the user picking a suggestion. The model list must follow, and with it the
    // table.
    emit completer->activated(chosen);
    QCOMPARE(e.models()->currentIndex(), 1);
    QCOMPARE(e.dialog.shownIndex(), 1);
    QCOMPARE(e.table()->rowCount(), 2);
}

void tst_DefaultParameterDialog::editSaveAndReload()
{
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Default parameter model skipped"));
    {
        Editor e(folder);
        e.models()->setCurrentIndex(e.modelIndex("#00003201"));
        QCOMPARE(e.table()->item(0, 0)->text(), QStringLiteral("量程"));
        QCOMPARE(e.table()->item(0, 1)->text(), QStringLiteral("4"));
        // The choices and the description default, which is not one of them, in value order.
        QComboBox *range = e.combo(0);
        // Three choices plus the default make four entries. Sorted by value they are 0, 1, 2 and
        // 4, so the default comes last.
        QCOMPARE(range->count(), 4);
        QCOMPARE(range->itemText(0), QStringLiteral("4~20mA (0)"));
        QCOMPARE(range->itemText(3), QStringLiteral("4"));
        QCOMPARE(range->currentText(), QStringLiteral("4"));
        QCOMPARE(e.table()->item(1, 1)->text(), QStringLiteral("4"));
        QCOMPARE(e.edit(1)->text(), QStringLiteral("4"));

        // Index 2 is "0~10V" with the value 2, which is the number found in the saved values
        // below.
        range->setCurrentIndex(2);
        e.edit(1)->setText("20");
        e.save()->click();
        QCOMPARE(notes->calls.size(), 0);
        QCOMPARE(e.saved.count(), 1);
        const auto model = e.saved.first().at(0).value<UserDefaultStore::Model>();
        const auto values = e.saved.first().at(1).value<UserDefaultStore::Values>();
        QCOMPARE(model.moduleIdent, QStringLiteral("#00003201"));
        QCOMPARE(values.values(), (QList<quint32>{2, 20}));
        QVERIFY(QFile::exists(UserDefaultStore::filePath(folder, model)));
        // No second save while the push runs.
        QVERIFY(!e.save()->isEnabled());
        QVERIFY(e.dialog.isSyncRunning());
        // An edit must not turn the button on again while the push is still running.
        e.edit(1)->setText("21");
        QVERIFY(!e.save()->isEnabled());
        e.dialog.setSyncRunning(false);
        QVERIFY(e.save()->isEnabled());
    }
    // The first editor is gone by now, so these values can only come from the saved file.
    Editor again(folder);
    again.models()->setCurrentIndex(again.modelIndex("#00003201"));
    QCOMPARE(again.combo(0)->currentText(), QStringLiteral("0~10V (2)"));
    QCOMPARE(again.edit(1)->text(), QStringLiteral("20"));
}

void tst_DefaultParameterDialog::invalidValueKeepsModel()
{
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Default parameter model skipped"));
    Editor e(folder);
    e.models()->setCurrentIndex(e.modelIndex("#00003201"));
    // An empty text is not a number, so the change of model below is refused: one notice appears,
    // and both the list and the table stay on the old model.
    e.edit(1)->setText("");
    e.models()->setCurrentIndex(e.modelIndex("#00003305"));
    QCOMPARE(notes->texts(), QStringList{"参数“滤波”超出范围或不属于合法枚举。"});
    QCOMPARE(e.models()->currentIndex(), e.modelIndex("#00003201"));
    QCOMPARE(e.dialog.shownIndex(), e.modelIndex("#00003201"));
    // The notifier collects texts, so the first notice must be cleared before the second one is
    // compared.
    notes->clear();
    e.edit(1)->setText("256"); // wider than its 8 bits
    e.save()->click();
    QCOMPARE(notes->texts(), QStringList{"参数“滤波”超出范围或不属于合法枚举。"});
    QCOMPARE(e.saved.count(), 0);
    // A refused save leaves neither a signal nor a file.
    QVERIFY(!QFile::exists(UserDefaultStore::filePath(folder, e.dialog.modelEntries()[e.dialog.shownIndex()].model)));
}

// The parameter has 32 bits: 4294967295 sets all of them, and 4294967296 would need a 33rd.
void tst_DefaultParameterDialog::widthLimits_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("saved");
    QTest::newRow("2^32 - 1") << "4294967295" << true;
    QTest::newRow("2^32") << "4294967296" << false;
}

void tst_DefaultParameterDialog::widthLimits()
{
    QFETCH(QString, text);
    QFETCH(bool, saved);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Default parameter model skipped"));
    Editor e(folder);
    e.models()->setCurrentIndex(e.modelIndex("#00003305"));
    e.edit(0)->setText(text);
    e.save()->click();
    QCOMPARE(e.saved.count(), saved ? 1 : 0);
    QCOMPARE(notes->calls.size(), saved ? 0 : 1);
}

// Changing the model keeps a valid edit in memory, so 9 is back on return instead of the default
// 4.
void tst_DefaultParameterDialog::valuesKeptWhileDialogLives()
{
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Default parameter model skipped"));
    Editor e(folder);
    const int analogIndex = e.modelIndex("#00003201");
    e.models()->setCurrentIndex(analogIndex);
    e.edit(1)->setText("9");
    e.models()->setCurrentIndex(e.modelIndex("#00003305"));
    e.models()->setCurrentIndex(analogIndex);
    QCOMPARE(e.edit(1)->text(), QStringLiteral("9"));
    QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList()); // only Save writes
}

// The library itself is there but has no modules. The list then shows a single placeholder text,
// and list, search and Save are all disabled.
void tst_DefaultParameterDialog::libraryWithoutEditableModels()
{
    QVERIFY(QFile::remove(root->path("Xml/a.xml")));
    QVERIFY(QFile::remove(root->path("Xml/b.xml")));
    QVERIFY(writeFile(root->path("Xml/c.xml"), description("Maker", "P", {})));
    root->reload();
    Editor e(folder);
    QCOMPARE(e.models()->count(), 1);
    QCOMPARE(e.models()->itemText(0), QStringLiteral("未找到可编辑的 CONFIG-DATA 型号"));
    QVERIFY(!e.models()->isEnabled());
    QVERIFY(!e.search()->isEnabled());
    QVERIFY(!e.save()->isEnabled());
    // The end of a push normally enables Save again; with no model to save it must stay off.
    e.dialog.setSyncRunning(false);
    QVERIFY(!e.save()->isEnabled());
}

QTEST_MAIN(tst_DefaultParameterDialog)
#include "tst_defaultparameterdialog.moc"
