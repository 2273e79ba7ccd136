/*
 * Drives the dialog that builds a module record by hand, from choosing a model to the bytes it
 * sends. Before each test fresh XML descriptions are loaded; the test then chooses a model by its
 * ident, fills in the table's cell widgets and clicks the add button. What follows is read either
 * from the signal, as station and record, or from the notifier, as a refusal text. Some tests hand
 * the record to a manual Adapter and look at the module it makes. The cut of the type text to
 * whole UTF-8 characters is tested by a direct call.
 */
#include "ToolsFixture.h"

#include "adapter/Adapter.h"
#include "app/ShellDialogs.h"
#include "model/Slave.h"
#include "tools/createslave/CreateModel.h"
#include "tools/createslave/CreateSlaveView.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTreeWidget>
#include <QtTest>

using namespace ToolsTest;

// A hand-made module's record: station, area words, product code, type text and parameter bits,
// and every refusal before anything is sent.
namespace {

// The dialog takes `defaultHex` as a position among the choices, not as a key: with "01" and the
// keys 0, 2 and 5 it shows "b", whose key is 2. Because the keys have gaps, a mix-up of position
// and key shows up in the record.
Item enumItem(const QString &name, int bitOffset, int bitSize, const QString &defaultHex,
              const QList<QPair<int, QString>> &enums)
{
    Item it = item(name, "other", "ComboBox", 0x20 + bitOffset, bitOffset, bitSize);
    it.defaultHex = defaultHex;
    it.enums = enums;
    return it;
}

// The parameter area has 128 bits. Here 3 bits at bit 8 stay within one byte, 20 bits at bit 100
// start in the middle of a byte and end at 119, and 8 bits at bit 120 end on the last bit, 127.
// Table rows follow the order of `items`, and the tests address them by index 0 to 6, so inserting
// an item shifts those numbers.
Module goodModule()
{
    Module m;
    m.ident = "#00003305";
    m.moduleClass = "DIO";
    m.type = "模块类型名称超长文本"; // 30 bytes in UTF-8
    m.channels = 8;
    m.items = {item("站号", "sid", "Label", 1, 0, 8), item("输入地址", "input", "Label", 2, 0, 16),
               item("输出地址", "output", "Label", 3, 0, 16),
               enumItem("模式", 8, 3, "01", {{0, "a"}, {2, "b"}, {5, "c"}}),
               item("滤波", "other", "LineEdit", 5, 100, 20), item("末尾", "other", "LineEdit", 6, 120, 8),
               item("保留", "other", "Label", 7, 16, 8)};
    return m;
}

// 16 input channels, one area: a module made by hand must take all 16.
Module inputModule()
{
    Module m;
    m.ident = "#00003101";
    m.moduleClass = "DI";
    m.type = "VZ-DI16-T";
    m.channels = 16;
    m.items = {item("站号", "sid", "Label", 1, 0, 8), item("输入地址", "input", "Label", 2, 0, 16),
               item("滤波", "other", "LineEdit", 3, 0, 8)};
    return m;
}

// Row 0 is an ordinary station and row 1 a parameter with the bit range the caller asks for. The
// ident is fixed, so a caller that puts several of these in one library must change it.
Module badModule(int bitOffset, int bitSize)
{
    Module m;
    m.ident = "#00003106";
    m.type = "BAD";
    m.items = {item("站号", "sid", "Label", 1, 0, 8), item("坏参数", "other", "LineEdit", 5, bitOffset, bitSize)};
    return m;
}

// A dialog with its signal watched. The value editors sit in column 1; `edit` and `combo` give
// null when the row holds another kind of widget or none, so a test must know what kind of row it
// asks for.
struct View
{
    View() : spy(&view, &CreateSlaveView::sigCreateSlave) {}
    QTableWidget *table() { return view.findChild<QTableWidget *>("tableWidget"); }
    QLineEdit *edit(int row) { return qobject_cast<QLineEdit *>(table()->cellWidget(row, 1)); }
    QComboBox *combo(int row) { return qobject_cast<QComboBox *>(table()->cellWidget(row, 1)); }
    void add() { view.findChild<QPushButton *>("pushButton")->click(); }
    // Argument 0 of the signal is the station and argument 1 the record. With no signal the result
    // is empty, so index into it only after an add that was accepted.
    QByteArray record() { return spy.isEmpty() ? QByteArray() : spy.last().at(1).toByteArray(); }
    CreateSlaveView view;
    // Must stay declared after `view`: members are built in declaration order, and the spy
    // connects to the dialog in its constructor.
    QSignalSpy spy;
};

// A manual adapter that makes a module of each record the dialog sends, as the shell's receiver
// does, and frees them at the end.
struct ManualAdapter
{
    explicit ManualAdapter(CreateSlaveView *view)
    {
        adapter.setStaticAdapter(true);
        // The adapter is the context object of the connection, so the connection ends with it. The
        // tests declare the view first, so it outlives this struct, and the lambda must not run
        // after `this` is gone.
        QObject::connect(view, &CreateSlaveView::sigCreateSlave, &adapter,
                         [this](int sid, QByteArray record) { made = adapter.createStaticSlave(sid, record); });
    }
    // The destructor body runs before the members are destroyed, so the list is read while the
    // adapter still exists.
    ~ManualAdapter() { qDeleteAll(adapter.slaveList()); }
    Adapter adapter;
    Slave *made = nullptr;
};

} // namespace

class tst_CreateSlaveView : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void treeOfModuleTypes();
    void tableOfParameters();
    void recordOfAddedModule();
    void manualAdapterTakesTheRecord();
    void refusals_data();
    void refusals();
    void parameterOutsideFieldRefused_data();
    void parameterOutsideFieldRefused();
    void addBeforeChoosing();
    void takenStationOrAreaRefused_data();
    void takenStationOrAreaRefused();
    void moduleTakesTheChannelsShown();
    void shellDialogDoubleClickAddsOne();
    void choosingAnotherModuleReplacesTable();
    void utf8Cut_data();
    void utf8Cut();

private:
    std::unique_ptr<DataRoot> root;
    std::unique_ptr<Notifier> notes;
};

// Qt Test calls this before each test function and again before each data row, so no row sees the
// state of another. Both files are written before `reload()`, and the dialogs are built after it.
void tst_CreateSlaveView::init()
{
    root = std::make_unique<DataRoot>();
    notes = std::make_unique<Notifier>();
    QVERIFY(writeFile(root->path("Xml/a.xml"), description("Maker", "P", {goodModule()})));
    QVERIFY(writeFile(root->path("Xml/b.xml"),
                      description("Other", "Q", {inputModule(), badModule(125, 8), []() {
                                                     // A lambda called on the spot gives this module its
                                                     // own ident. Otherwise the three bad modules would
                                                     // share #00003106 and a test could not choose
                                                     // between them.
                                                     Module m = badModule(376, 8);
                                                     m.ident = "#00003107";
                                                     return m;
                                                 }(),
                                                 []() {
                                                     Module m = badModule(0, 33);
                                                     m.ident = "#00003108";
                                                     return m;
                                                 }()})));
    root->reload();
}

// Released in the reverse order of `init()`.
void tst_CreateSlaveView::cleanup()
{
    notes.reset();
    root.reset();
}

void tst_CreateSlaveView::treeOfModuleTypes()
{
    View v;
    QTreeWidget *tree = v.view.findChild<CreateModel *>("widget")->tree();
    QCOMPARE(tree->topLevelItemCount(), 2);
    QCOMPARE(tree->topLevelItem(0)->text(0), QStringLiteral("Other")); // the last library first
    QTreeWidgetItem *maker = tree->topLevelItem(1);
    QCOMPARE(maker->text(1), QString());
    QCOMPARE(maker->child(0)->text(0), QStringLiteral("DIO"));
    QTreeWidgetItem *row = maker->child(0)->child(0);
    QCOMPARE(row->text(1), QStringLiteral("#00003305"));
    // Library and group rows choose nothing.
    emit tree->itemClicked(maker, 0);
    emit tree->itemClicked(maker->child(0), 0);
    QCOMPARE(v.table()->rowCount(), 0);
    // Only a module row passes on an ident. The table then has one row for each of the 7 items,
    // plain labels included.
    emit tree->itemClicked(row, 0);
    QCOMPARE(v.view.currentIdent(), QStringLiteral("#00003305"));
    QCOMPARE(v.table()->rowCount(), 7);
}

void tst_CreateSlaveView::tableOfParameters()
{
    View v;
    v.view.onLoadingSlaveInfo("#00003305");
    QTableWidget *t = v.table();
    QCOMPARE(t->columnCount(), 3);
    QCOMPARE(t->horizontalHeaderItem(1)->text(), QStringLiteral("参数值"));
    QCOMPARE(t->item(0, 0)->text(), QStringLiteral("站号"));
    QCOMPARE(v.edit(0)->text(), QStringLiteral("0"));
    QCOMPARE(t->item(0, 2)->text(), QStringLiteral("--"));
    QCOMPARE(v.edit(1)->text(), QStringLiteral("0"));
    QCOMPARE(t->item(1, 2)->text(), QStringLiteral("8"));
    QCOMPARE(t->item(1, 0)->toolTip(), QStringLiteral("5"));
    // Enumeration texts in key order, the current one chosen by position.
    QCOMPARE(v.combo(3)->count(), 3);
    QCOMPARE(v.combo(3)->itemText(2), QStringLiteral("c"));
    QCOMPARE(v.combo(3)->currentText(), QStringLiteral("b"));
    QCOMPARE(v.edit(4)->text(), QStringLiteral("0"));
    QCOMPARE(t->item(4, 0)->toolTip(), QString());
    // A Label parameter gets plain text instead of an editor, unlike the station and address rows,
    // which are Labels too but can be typed in.
    QVERIFY(!t->cellWidget(6, 1));
    QCOMPARE(t->item(6, 1)->text(), QStringLiteral("0"));
}

void tst_CreateSlaveView::recordOfAddedModule()
{
    View v;
    v.view.onLoadingSlaveInfo("#00003305");
    v.edit(0)->setText("128");
    v.edit(1)->setText("500");
    v.edit(2)->setText("16");
    v.add(); // the enumeration keeps its shown text "b", key 2
    v.combo(3)->setCurrentIndex(2);
    v.edit(4)->setText("300");
    v.edit(5)->setText("255");
    v.add();
    QCOMPARE(v.spy.count(), 2);
    QCOMPARE(v.spy.last().at(0).toInt(), 128);
    const QByteArray r = v.record();
    QCOMPARE(r.size(), 66);
    QByteArray expected(66, '\0');
    expected[1] = char(128);
    // The low byte comes first: 500 << 7 is 0xFA00, and with 8 channels in the low 7 bits it is
    // 0xFA08, so 0x08 goes to byte 2 and 0xFA to byte 3.
    expected[2] = char(0x08); // 500 << 7 and the 8 input channels the row shows
    expected[3] = char(0xFA);
    expected[4] = char(0x00); // 16 << 7, no output channels
    expected[5] = char(0x08);
    // The digits 3305 of the ident, again with the low byte first.
    expected[8] = char(0x05);
    expected[9] = char(0x33);
    expected[16 + 1] = char(0x05); // key 5 at bit 8
    // 300 is 0x12C, and bit 100 is bit 4 of byte 12. Shifted left by 4 it becomes 0x12C0, which
    // puts 0xC0 in byte 12 and 0x12 in byte 13.
    expected[16 + 12] = char(0xC0); // 300 at bit 100
    expected[16 + 13] = char(0x12);
    expected[16 + 15] = char(0xFF); // 255 at bit 120
    const QByteArray type = QStringLiteral("模块类型名称").toUtf8(); // 18 bytes: the 7th character would pass 20
    // As many bytes are replaced as are put in, so the size stays 66. The type field is bytes 44
    // to 63; with 18 bytes used, 62 and 63 stay zero.
    expected.replace(44, type.size(), type);
    QCOMPARE(r.toHex(' '), expected.toHex(' '));
    // The first add wrote the shown enumeration text's key.
    QCOMPARE(quint8(v.spy.first().at(1).toByteArray()[17]), quint8(2));
    QCOMPARE(notes->calls.size(), 0);
}

void tst_CreateSlaveView::manualAdapterTakesTheRecord()
{
    View v;
    ManualAdapter manual(&v.view);
    // A reference, not a copy: the pointer is still null here and is set only when the click on
    // add sends the signal.
    Slave *&made = manual.made;
    v.view.onLoadingSlaveInfo("#00003305");
    v.edit(0)->setText("9");
    v.combo(3)->setCurrentIndex(2);
    v.edit(4)->setText("300");
    v.add();
    QVERIFY(made);
    QCOMPARE(int(made->stationNumber()), 9);
    QCOMPARE(made->moduleIdent(), QStringLiteral("#00003305"));
    // The module's own configuration image carries the parameter bits the dialog packed.
    const QByteArray image = made->configImage(false);
    QCOMPARE(image.size(), 22);
    // The same 128 parameter bits are bytes 16 to 31 of the record and bytes 6 to 21 of the image.
    QCOMPARE(image.mid(6, 16).toHex(' '), v.record().mid(16, 16).toHex(' '));
}

// Each row changes one cell of `goodModule()`. The input limit counts the channels too: 504 + 8 =
// 512 is accepted, 505 + 8 = 513 is refused. The output row adds no channels, and 512 is refused
// by itself: 512 << 7 is 65536, which no longer fits a 16-bit word.
void tst_CreateSlaveView::refusals_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message"); // empty: accepted
    QTest::newRow("station 128") << 0 << "128" << "";
    QTest::newRow("station 129") << 0 << "129" << "站号不可超过128!";
    QTest::newRow("station 300") << 0 << "300" << "站号不可超过128!";
    QTest::newRow("empty station") << 0 << "" << "";
    QTest::newRow("input 504 with 8 channels") << 1 << "504" << "";
    QTest::newRow("input 505 with 8 channels") << 1 << "505" << "输入地址超限,参数设置失败!";
    QTest::newRow("input 512") << 1 << "512" << "输入地址超限,参数设置失败!";
    QTest::newRow("input 600") << 1 << "600" << "输入地址超限,参数设置失败!";
    QTest::newRow("output 512") << 2 << "512" << "输出地址超限,参数设置失败!";
    QTest::newRow("output in words") << 2 << "abc" << "";
    // A value its bits cannot hold would be cut; text would be written as 0.
    QTest::newRow("20-bit value 2^20") << 4 << "1048576" << "参数“滤波”超出取值范围，无法添加。";
    QTest::newRow("20-bit value abc") << 4 << "abc" << "参数“滤波”不是有效的数字，无法添加。";
    QTest::newRow("20-bit value 2^20 - 1") << 4 << "1048575" << "";
}

void tst_CreateSlaveView::refusals()
{
    QFETCH(int, row);
    QFETCH(QString, text);
    QFETCH(QString, message);
    View v;
    v.view.onLoadingSlaveInfo("#00003305");
    v.edit(row)->setText(text);
    v.add();
    // An accepted row must leave here, because the checks below expect exactly one notice and no
    // signal.
    if (message.isEmpty()) {
        QCOMPARE(v.spy.count(), 1);
        QCOMPARE(notes->calls.size(), 0);
        return;
    }
    QCOMPARE(v.spy.count(), 0);
    QCOMPARE(notes->calls.size(), 1);
    QCOMPARE(notes->calls[0].title, QStringLiteral("警告"));
    QCOMPARE(notes->calls[0].text, message);
    QCOMPARE(notes->calls[0].minWidth, 210);
    QCOMPARE(v.edit(row)->text(), text); // the table keeps what was typed
}

// 125 + 8 = 133 runs past the 128 bits, 376 already starts past them, and 33 bits from bit 0 lie
// inside the area but are wider than a 32-bit value.
void tst_CreateSlaveView::parameterOutsideFieldRefused_data()
{
    QTest::addColumn<QString>("ident");
    QTest::newRow("ends beyond bit 127") << "#00003106";
    QTest::newRow("beyond the record") << "#00003107";
    QTest::newRow("33 bits") << "#00003108";
}

void tst_CreateSlaveView::parameterOutsideFieldRefused()
{
    QFETCH(QString, ident);
    View v;
    v.view.onLoadingSlaveInfo(ident);
    QCOMPARE(v.table()->rowCount(), 2);
    // 7 fits the width of all three parameters, so the refusal comes from the bit range and not
    // from the value.
    v.edit(1)->setText("7");
    v.add();
    QCOMPARE(v.spy.count(), 0);
    QCOMPARE(notes->texts("message"), QStringList{"参数“坏参数”的位范围超出参数区，无法添加。"});
}

void tst_CreateSlaveView::addBeforeChoosing()
{
    View v;
    v.add();
    // A record of no model would make a blank module.
    QCOMPARE(v.spy.count(), 0);
    QCOMPARE(notes->texts("message"), QStringList{"未选择从站型号，无法添加。"});
    v.view.onLoadingSlaveInfo(QString()); // a library or group row chooses nothing either
    v.add();
    QCOMPARE(v.spy.count(), 0);
}

// The module added first has station 5 and inputs 0 to 15. Address 15 therefore overlaps by one
// bit and 16 is the first one free. In the first row station and inputs both collide but only the
// station is reported, so that check comes first and ends the add.
void tst_CreateSlaveView::takenStationOrAreaRefused_data()
{
    QTest::addColumn<QString>("station");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("message");
    QTest::newRow("the same again, as a double click") << "5" << "0" << "站号 5 已被其它从站占用，无法添加。";
    QTest::newRow("another station, overlapping inputs") << "6" << "15" << "输入地址与其它从站重叠，无法添加。";
    QTest::newRow("unnumbered, overlapping inputs") << "0" << "0" << "输入地址与其它从站重叠，无法添加。";
    QTest::newRow("next to it") << "6" << "16" << "";
}

void tst_CreateSlaveView::takenStationOrAreaRefused()
{
    QFETCH(QString, station);
    QFETCH(QString, address);
    QFETCH(QString, message);
    View v;
    ManualAdapter manual(&v.view);
    Adapter &adapter = manual.adapter;
    // The dialog is given a function rather than a list, so the second add can see the module that
    // the first one created.
    v.view.setExistingModules([&adapter] { return adapter.slaveList(); });
    v.view.onLoadingSlaveInfo("#00003101");
    v.edit(0)->setText("5");
    v.add();
    QCOMPARE(adapter.slaveList().size(), 1);
    v.edit(0)->setText(station);
    v.edit(1)->setText(address);
    v.add();
    QCOMPARE(notes->texts("message"), message.isEmpty() ? QStringList() : QStringList{message});
    QCOMPARE(adapter.slaveList().size(), message.isEmpty() ? 2 : 1);
}

void tst_CreateSlaveView::shellDialogDoubleClickAddsOne()
{
    // The dialog as the shell opens it, with the adapter's modules behind it.
    Adapter adapter;
    adapter.setStaticAdapter(true);
    // A failing QCOMPARE returns from the function at once, and the guard still frees the modules.
    // It is declared after the adapter, so it runs before the adapter is destroyed.
    auto cleanup = qScopeGuard([&] { qDeleteAll(adapter.slaveList()); });
    // `addModule` creates the dialog itself, so the test reaches it only through this hook, which
    // does the clicking and returns the dialog's result code.
    notes->onExec = [](QDialog *dialog) {
        auto *view = qobject_cast<CreateSlaveView *>(dialog);
        if (!view)
            return int(QDialog::Rejected);
        view->onLoadingSlaveInfo("#00003101");
        auto *add = view->findChild<QPushButton *>("pushButton");
        add->click();
        // Both clicks use the untouched station 0 and address 0. Station 0 is not reported as
        // taken; what stops the second click is that inputs 0 to 15 are in use.
        add->click();
        return int(QDialog::Accepted);
    };
    ShellDialogs::addModule(
        nullptr, [&](int sid, QByteArray record) { adapter.createStaticSlave(sid, record); },
        [&adapter] { return adapter.slaveList(); });
    QCOMPARE(adapter.slaveList().size(), 1);
    QCOMPARE(notes->texts("message"), QStringList{"输入地址与其它从站重叠，无法添加。"});
}

void tst_CreateSlaveView::moduleTakesTheChannelsShown()
{
    View v;
    ManualAdapter manual(&v.view);
    v.view.onLoadingSlaveInfo("#00003101");
    QCOMPARE(v.table()->item(1, 2)->text(), QStringLiteral("16"));
    v.edit(0)->setText("3");
    v.edit(1)->setText("32");
    v.add();
    Slave *made = manual.made;
    QVERIFY(made);
    // Two numbers packed in one: the low 16 bits are the input start address and the next 16 bits
    // the input length.
    const quint64 areas = made->ioAreas();
    QCOMPARE(int(areas & 0xFFFF), 32);
    QCOMPARE(int((areas >> 16) & 0xFFFF), 16); // 16 bits of the input image, not 0
    // Stays -1 if the group or the input item is not found, so the comparison fails then too. The
    // value is carried out of the lambda because a QCOMPARE inside it would return from the lambda
    // only.
    int shownChannels = -1;
    made->inspectGroups([&](const Slave::ItemGroups *groups) {
        if (const ItemsInfo *config = groups ? groups->value(QStringLiteral("CONFIG-DATA")) : nullptr)
            for (const ItemInfo *item : config->items)
                if (item->paramType == PARAM_INPUT)
                    shownChannels = item->channels;
    });
    QCOMPARE(shownChannels, 16);
}

// Rows of the model chosen before must not pile up: after 7, 2 and 7 rows the table has 7 again,
// and their editors still feed the record.
void tst_CreateSlaveView::choosingAnotherModuleReplacesTable()
{
    View v;
    v.view.onLoadingSlaveInfo("#00003305");
    v.view.onLoadingSlaveInfo("#00003106");
    v.view.onLoadingSlaveInfo("#00003305");
    QCOMPARE(v.table()->rowCount(), 7);
    v.edit(5)->setText("1");
    v.add();
    // Byte 31 is 16 + 15, the last parameter byte, which holds bits 120 to 127.
    QCOMPARE(quint8(v.record()[31]), quint8(1));
    v.view.onLoadingSlaveInfo(QString()); // a group row: nothing changes
    QCOMPARE(v.table()->rowCount(), 7);
}

// The limit is 20 bytes. Seven Chinese characters take 21, so six remain, 18 bytes; "ab" and six
// of them make exactly 20; six four-byte characters take 24, so five remain, 20 bytes.
void tst_CreateSlaveView::utf8Cut_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("bytes");
    QTest::newRow("ascii 25") << QString(25, 'a') << 20;
    QTest::newRow("ascii 20") << QString(20, 'a') << 20;
    QTest::newRow("chinese 7") << QStringLiteral("一二三四五六七") << 18;
    QTest::newRow("mixed") << QStringLiteral("ab一二三四五六七") << 20;
    QTest::newRow("four-byte characters") << QString::fromUtf8("\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80"
                                                                "\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80")
                                          << 20;
}

void tst_CreateSlaveView::utf8Cut()
{
    QFETCH(QString, text);
    QFETCH(int, bytes);
    const QByteArray cut = CreateSlaveView::utf8Prefix(text, 20);
    QCOMPARE(cut.size(), bytes);
    QVERIFY(text.startsWith(QString::fromUtf8(cut)));
    // A character cut in the middle would decode to U+FFFD.
    QVERIFY(!QString::fromUtf8(cut).contains(QChar(0xFFFD)));
}

QTEST_MAIN(tst_CreateSlaveView)
#include "tst_createslaveview.moc"
