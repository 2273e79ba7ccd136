/*
 * Runs the detail view against a simulated bus and compares three places: what the widgets show,
 * what the Slave object holds and which frames the simulator received. Most tests show a module,
 * edit cells through their editors, press a button and then wait on its tool tip, which carries
 * the outcome of a write. Bus modules serve the round trips; hand-made modules on no bus serve the
 * cases where the test plays the adapter or needs editable areas. Adapter, view and message
 * recorder are built anew for each test and data row. Waiting has to run the event loop, or no
 * frame moves.
 */
#include "DetailBus.h"

#include "../model/SlaveTestUtil.h"
#include "../support/NotifyRecorder.h"
#include "comm/FirmwareConstants.h"
#include "views/common/RequestIds.h"
#include "views/memorymap/MessageWidget.h"
#include "views/page/SlaveMainWindow.h"
#include "views/rawtable/SlaveAllInfo.h"
#include "widgets/MyWidgets.h"
#include "widgets/QCheckBoxRefresh.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>

using namespace DetailBus;

namespace {
// Modules whose station and areas are editable (the shipped library shows them read-only): 1-bit
// channels, 4 to 13 of them, or four fixed channels of 16 bits.
std::unique_ptr<Slave> editableModule(bool analog, int alignment = 1)
{
    using namespace SlaveTest;
    // The analog kind has four fixed channels and the digital kind offers a choice of 4, 8, 12 or
    // 13. That is why tests that pick a channel count use the digital kind.
    const QByteArray attributes =
        analog ? "ModuleIdent=\"#00001002\" BitSize=\"16\" ChannelCount=\"4\" InputChannelCount=\"4\" "
                 "OutputChannelCount=\"4\" SuportChangeableChannel=\"0\" ChannelList=\"4\""
               : "ModuleIdent=\"#00001001\" BitSize=\"1\" ChannelCount=\"16\" InputChannelCount=\"8\" "
                 "OutputChannelCount=\"8\" SuportChangeableChannel=\"1\" ChannelList=\"4,8,12,13\"";
    // Adds the parameter A after the area entries: 8 bits at bit 0 of the parameter field, so it
    // takes the first parameter byte.
    const QList<ConfigEntry> config = areaEntries() + QList<ConfigEntry>{{"A", "CHAR", 8, 0, "other", "05"}};
    auto module = makeSlave(analog ? "AIAO" : "DIO", 3,
                            describe(analog ? "AIAO" : "DIO", attributes, config, bits("DI", 16), bits("DO", 16)));
    module->setAlignment(alignment);
    // Gives the module station 3, an input area at address 16 and an output area at address 0,
    // with 4 channels each for the analog kind and 8 for the digital one.
    module->applyInfoRecord(VUDOREDO::fromBytes(infoRecord(0x01, 3, area(16, analog ? 4 : 8), area(0, analog ? 4 : 8))));
    return module;
}
} // namespace

// The module detail view driven by modules of a simulated bus: the tab set, clearing and the
// remembered tab, the refresh, the configuration image, the module, raw and BASIC INFO writes with
// their outcomes, the reset button and the output editors.
class tst_SlaveInfoView : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void tabsFollowTheGroups();
    void clearRemovesEveryTab();
    void remembersTheChosenTab();
    void manualAdapterHasNoResetButton();
    void imageEqualsTheModuleImage_data();
    void imageEqualsTheModuleImage();
    void editedRowsChangeTheirBytes();
    void imageRefusals_data();
    void imageRefusals();
    void editsStayInTheView();
    void controlModeResizesTheTables();
    void controlModeWriteCarriesTheModesChannels();
    void writeReachesTheModule();
    void refusedWriteShowsItsText();
    void forcedModuleRefusesWriteAndReset();
    void forcedModuleWriteSendsNoFrame();
    void rawTableWriteReachesTheModule();
    void basicInfoSetsAndClears();
    void basicInfoTabReloadsTheFlags();
    void thresholdGuardOnlyChoosesTheGuard();
    void thresholdRefusals_data();
    void thresholdRefusals();
    void textThatIsNoNumberSendsNothing();
    void refreshShowsInputsAndOutputsRoundTrip();
    void refusedSwitchGoesBack();
    void resetButtonStates();
    void outcomes_data();
    void outcomes();
    void moduleGoneEndsThePendingWrite();
    void speedParameters_data();
    void speedParameters();
    void basicInfoRefusalEndsTheBusyState();
    void bitsOutputsUseLineEdits();
    void changeableRowsOutOfRangeAreGrey();
    void addressEditMovesTheMemoryMapTab_data();
    void addressEditMovesTheMemoryMapTab();
    void rawRelayRefusals();

private:
    // Looks the module up by its uuid in the present adapter, because f is rebuilt for each test
    // and a pointer must not be kept across tests.
    Slave *module(const SimModule &m) const { return slaveByUuid(f->adapter, m.uuid); }
    // Searches again on every call. Showing another module rebuilds the tabs, so a table pointer
    // taken before that must not be used after it.
    QTableWidget *configTable() { return shown<QTableWidget>(view.get(), QStringLiteral("configTable")); }
    QWidget *configCell(int row, int column) { return configTable()->cellWidget(row, column); }
    int configRow(const QString &name);
    bool enterForceMode();

    // Holds the simulator (sim), the adapter that talks to it and the recorder of the adapter's
    // messages.
    std::unique_ptr<AdapterFixture<Adapter>> f;
    std::unique_ptr<SlaveInfoView> view;
    // Collects the message boxes, so the tests can compare their texts and no box waits for a
    // user.
    std::unique_ptr<NotifyRecorder> notify;
};

// Runs once before all tests; the modules of the simulated bus need their descriptions from the
// library by the time init() loads them.
void tst_SlaveInfoView::initTestCase()
{
    loadShippedLibrary();
}

// Order matters: the parameters go into the simulator before the bus is loaded, so the adapter
// reads flags 0x05 and threshold 1500 as its starting values. The BASIC INFO tests count on these
// two numbers.
void tst_SlaveInfoView::init()
{
    notify = std::make_unique<NotifyRecorder>();
    f = std::make_unique<AdapterFixture<Adapter>>();
    f->sim->setParameters(0x05, 1500);
    QVERIFY(loadBus(*f, modules()));
    view = std::make_unique<SlaveInfoView>();
    view->resize(660, 483);
}

// Takes down the view before the adapter whose modules it shows, and the recorder last, so it is
// still there while the other two are destroyed.
void tst_SlaveInfoView::cleanup()
{
    view.reset();
    f.reset();
    notify.reset();
}

// Finds a row by the label in column 0 and returns the first match, or -1 if the label or the
// whole table is missing. Rows are looked up by label because their position depends on the
// module's description.
int tst_SlaveInfoView::configRow(const QString &name)
{
    QTableWidget *table = configTable();
    for (int r = 0; table && r < table->rowCount(); ++r) {
        if (table->item(r, 0) && table->item(r, 0)->text() == name)
            return r;
    }
    return -1;
}

// Asks the adapter for force mode and polls for up to five seconds. Both signs are needed: the
// adapter's own status and word 6 of the ao module, which the view's forced checks depend on.
// Returns false on a timeout, so callers wrap it in QVERIFY.
bool tst_SlaveInfoView::enterForceMode()
{
    f->adapter->requestForceMode(true);
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 5000) {
        // Looked up afresh on each turn and checked for null before its status word is read.
        const Slave *s = module(ao);
        if (f->adapter->status().force != 0 && s && s->statusWord(6) != 0)
            return true;
        // Runs the event loop for a moment; without it neither status could change and the loop
        // would only burn its five seconds.
        QTest::qWait(5);
    }
    return false;
}

void tst_SlaveInfoView::tabsFollowTheGroups()
{
    show(*view, module(dio));
    QCOMPARE(tabTitles(view.get()),
             (QStringList{"BASIC INFO", "CONFIG-DATA", "RXPDO", "TXPDO", "GDB"}));
    QVERIFY(shown<QTableWidget>(view.get(), "configTable"));
    QVERIFY(shown<QTableWidget>(view.get(), "inputTable"));
    QVERIFY(shown<QTableWidget>(view.get(), "outputTable"));
    QVERIFY(shown<SlaveAllInfo>(view.get()));
    QVERIFY(shown<QPushButton>(view.get(), "resetButton"));
    QCOMPARE(shown<QPushButton>(view.get(), "writeButton")->text(), QStringLiteral("设置"));
    QCOMPARE(view->currentIndex(), 0);

    // The "Module ID" row of BASIC INFO shows the module's ident.
    auto *basic = qobject_cast<QDialog *>(view->widget(0));
    QVERIFY(basic);
    auto *list = basic->findChild<QTableWidget *>("tableWidget");
    // Collects every matching row instead of stopping at the first, so the comparison below also
    // proves that the row appears once.
    QStringList ids;
    for (int r = 0; r < list->rowCount(); ++r)
        if (list->item(r, 0)->text() == QLatin1String("Module ID"))
            ids << list->item(r, 1)->text();
    QCOMPARE(ids, QStringList{"#00003103"});

    // The raw table shows the record the module last reported.
    auto *raw = shown<SlaveAllInfo>(view.get());
    auto *rawTable = raw->findChild<QTableWidget *>("tableWidget");
    QCOMPARE(qobject_cast<QLineEdit *>(rawTable->cellWidget(0, 1))->text(), QStringLiteral("3"));
    QCOMPARE(qobject_cast<QLineEdit *>(rawTable->cellWidget(1, 1))->text(), QStringLiteral("16"));
    QCOMPARE(qobject_cast<QLineEdit *>(rawTable->cellWidget(1, 3))->text(), QStringLiteral("8"));

    // The DI module has no outputs to edit.
    show(*view, module(di));
    QVERIFY(!tabTitles(view.get()).isEmpty());
    QCOMPARE(tabTitles(view.get()).last(), QStringLiteral("GDB"));
    QCOMPARE(shown<QTableWidget>(view.get(), "inputTable")->rowCount(), 16);
}

// Clearing takes the tabs out at once but deletes their pages later, through the event loop.
// Showing no module, or a module without item groups, has to end in the same empty view.
void tst_SlaveInfoView::clearRemovesEveryTab()
{
    show(*view, module(dio));
    view->clearView();
    QCOMPARE(view->count(), 0);
    // Carries out the pending deletions now; until then the old tables are still children of the
    // view and findChild would find them.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!view->findChild<QTableWidget *>("configTable"));
    // A null module leaves the view empty.
    show(*view, nullptr);
    QCOMPARE(view->count(), 0);
    view->showSlave(module(dio), nullptr, 0, 0);
    QCOMPARE(view->count(), 0);
}

// Separates two ways of losing the tabs: showing another module rebuilds them and keeps the chosen
// index, while clearView() called from outside drops the memory.
void tst_SlaveInfoView::remembersTheChosenTab()
{
    show(*view, module(dio));
    view->setCurrentIndex(2);
    show(*view, module(ai)); // the tab chosen under the first module stays chosen
    QCOMPARE(view->currentIndex(), 2);
    QCOMPARE(view->rememberedTab(), 2);
    view->setCurrentIndex(1);
    show(*view, module(dio));
    QCOMPARE(view->currentIndex(), 1);
    // A clear from outside (the page rebuilt) forgets it: the tab built first is selected.
    view->clearView();
    show(*view, module(dio));
    QCOMPARE(view->currentIndex(), 0);
}

// The third argument of show() is 1 here. It leaves out the reset button and renames the write
// button, because settings are then saved and not sent to a device.
void tst_SlaveInfoView::manualAdapterHasNoResetButton()
{
    show(*view, module(dio), 1);
    QVERIFY(!shown<QPushButton>(view.get(), "resetButton"));
    QCOMPARE(shown<QPushButton>(view.get(), "writeButton")->text(), QStringLiteral("保存配置"));
}

// One data row for each module on the simulated bus, so a new module there is covered without a
// change here.
void tst_SlaveInfoView::imageEqualsTheModuleImage_data()
{
    QTest::addColumn<SimModule>("sim");
    for (const SimModule &m : modules())
        QTest::newRow(qPrintable(QStringLiteral("station %1").arg(m.station))) << m;
}

// Builds the image from the untouched table and compares it with the one the module makes itself.
// Any item that is shown in one form and read back in another would differ here, and a user who
// only pressed the button would change the device.
void tst_SlaveInfoView::imageEqualsTheModuleImage()
{
    QFETCH(SimModule, sim);
    Slave *s = module(sim);
    QVERIFY(s);
    show(*view, s);
    QString refusal;
    const QByteArray image = view->configTableImage(&refusal);
    QVERIFY2(refusal.isEmpty(), qPrintable(refusal));
    QCOMPARE(image.toHex(), s->configImage(false).toHex());
}

// Edits one kind of row at a time and checks that its own bytes change and the rest stay. Bytes 0
// to 5 of the image hold station and areas; the parameters start at byte 6.
void tst_SlaveInfoView::editedRowsChangeTheirBytes()
{
    Slave *s = module(dio);
    show(*view, s);
    const QByteArray before = s->configImage(false);
    // The value row: 8 bits at bit 0 of the parameter field.
    const int filter = configRow(QStringLiteral("滤波时间"));
    QVERIFY(filter >= 0);
    qobject_cast<QLineEdit *>(configCell(filter, 1))->setText("7");
    QByteArray expected = before;
    expected[6] = 7;
    QCOMPARE(view->configTableImage().toHex(), expected.toHex());

    // A choice row writes its key at the item's bits; the other bytes stay.
    int choiceRow = -1;
    // Ends with the last row that has a choice box; any such row would serve.
    for (int r = 0; r < configTable()->rowCount(); ++r)
        if (qobject_cast<MyComboBox *>(configCell(r, 1)))
            choiceRow = r;
    QVERIFY(choiceRow >= 0);
    auto *box = qobject_cast<MyComboBox *>(configCell(choiceRow, 1));
    const QByteArray withFirst = view->configTableImage();
    // Moves to the last entry from the first one, or else to the first, so the index really
    // changes whenever the box has two entries or more.
    box->setCurrentIndex(box->currentIndex() == 0 ? box->count() - 1 : 0);
    const QByteArray withOther = view->configTableImage();
    QVERIFY(withFirst.mid(6) != withOther.mid(6));
    QCOMPARE(withFirst.left(6), withOther.left(6));
    // Byte 6 holds the filter value typed above, so a choice that wrote outside its own bits would
    // show here.
    QCOMPARE(withFirst.at(6), withOther.at(6));

    // Editable station and area rows of a module that has them.
    auto editable = editableModule(false);
    show(*view, editable.get());
    QCOMPARE(view->configTableImage().toHex(), editable->configImage(false).toHex());
    qobject_cast<QLineEdit *>(configCell(configRow("站号"), 1))->setText("9");
    qobject_cast<QLineEdit *>(configCell(configRow("输入地址"), 1))->setText("200");
    auto *channels = qobject_cast<QComboBox *>(configCell(configRow("输入地址"), 2));
    channels->setCurrentIndex(channels->findText("4"));
    expected = editable->configImage(false);
    expected[1] = 9;
    // Address 200 with 4 channels packs to 200 * 128 + 4 = 25604 = 0x6404, so byte 2 becomes 04
    // and byte 3 becomes 64.
    const quint16 in = area(200, 4);
    expected[2] = char(in & 0xFF);
    expected[3] = char(in >> 8);
    QCOMPARE(view->configTableImage().toHex(), expected.toHex());
}

// Each row edits one cell; an empty message means the value has to pass. An empty channels column
// leaves the channel count alone, as it must for the analog module, whose count is fixed.
void tst_SlaveInfoView::imageRefusals_data()
{
    QTest::addColumn<bool>("analog");
    QTest::addColumn<int>("alignment");
    QTest::addColumn<QString>("row");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("channels");
    QTest::addColumn<QString>("message");
    const QString inOver = QStringLiteral("输入地址超限,参数设置失败!");
    const QString outOver = QStringLiteral("输出地址超限,参数设置失败!");
    QTest::newRow("station 129") << false << 1 << "站号" << "129" << "" << QStringLiteral("站号不可超过128!");
    QTest::newRow("station 300") << false << 1 << "站号" << "300" << "" << QStringLiteral("站号不可超过128!");
    QTest::newRow("station 128 passes") << false << 1 << "站号" << "128" << "" << QString();
    QTest::newRow("12 channels from 500 end at 512") << false << 1 << "输入地址" << "500" << "12" << QString();
    QTest::newRow("13 channels from 500 end at 513") << false << 1 << "输入地址" << "500" << "13" << inOver;
    QTest::newRow("address 512 does not wrap") << false << 1 << "输入地址" << "512" << "4" << inOver;
    // 510 + 4 = 514 is past the 512 bits of the image, though the start address itself is inside.
    QTest::newRow("output past the image") << false << 1 << "输出地址" << "510" << "4" << outOver;
    // 4 channels of 16 bits: 448 + 64 = 512 passes; 500 + 4 would pass without the bit size.
    QTest::newRow("16-bit channels to 512") << true << 1 << "输入地址" << "448" << "" << QString();
    // 449 + 4 * 16 = 513, one bit too many.
    QTest::newRow("16-bit channels past 512") << true << 1 << "输入地址" << "449" << "" << inOver;
    QTest::newRow("16-bit channels at 500") << true << 1 << "输入地址" << "500" << "" << inOver;
    // Byte addressing: the text counts bytes; 13 bits take two whole bytes.
    QTest::newRow("byte mode 56 ends at 512") << true << 8 << "输入地址" << "56" << "" << QString();
    // 57 * 8 = 456, and 456 + 64 = 520. The row before it ends at 56 * 8 + 64 = 512.
    QTest::newRow("byte mode 57") << true << 8 << "输入地址" << "57" << "" << inOver;
    QTest::newRow("byte mode 64 is past the image") << false << 8 << "输入地址" << "64" << "4" << inOver;
    // 63 * 8 = 504, and 13 bits round up to 16, which ends at 520.
    QTest::newRow("byte mode 13 bits from byte 63") << false << 8 << "输入地址" << "63" << "13" << inOver;
    // 62 * 8 = 496, and 12 bits also round up to 16, which ends exactly at 512.
    QTest::newRow("byte mode 12 bits from byte 62") << false << 8 << "输入地址" << "62" << "12" << QString();
    // The 8-bit parameter A: 255 fits, 256 would reach the device as 0.
    QTest::newRow("parameter 255") << false << 1 << "A" << "255" << "" << QString();
    QTest::newRow("parameter 256 does not wrap") << false << 1 << "A" << "256" << ""
                                                 << QStringLiteral("参数“A”超出取值范围，参数设置失败!");
    QTest::newRow("parameter -1") << false << 1 << "A" << "-1" << ""
                                  << QStringLiteral("参数“A”超出取值范围，参数设置失败!");
    // 2^32 is cut to 0 by a 32-bit conversion and would then look valid, so it has to be caught
    // before the number is narrowed.
    QTest::newRow("parameter 2^32 does not wrap") << false << 1 << "A" << "4294967296" << ""
                                                  << QStringLiteral("参数“A”超出取值范围，参数设置失败!");
    // Text that is no number would be written as 0.
    QTest::newRow("parameter abc") << false << 1 << "A" << "abc" << ""
                                   << QStringLiteral("参数“A”不是有效的数字，参数设置失败!");
    QTest::newRow("parameter empty") << false << 1 << "A" << "" << ""
                                     << QStringLiteral("参数“A”不是有效的数字，参数设置失败!");
    QTest::newRow("station abc") << false << 1 << "站号" << "abc" << ""
                                 << QStringLiteral("站号不是有效的数字,参数设置失败!");
    QTest::newRow("input address abc") << false << 1 << "输入地址" << "abc" << "4"
                                       << QStringLiteral("输入地址不是有效的数字,参数设置失败!");
    // Made only of digits, so it gets the range message for the output area and not the one for
    // text that is no number.
    QTest::newRow("output address 2^32") << false << 1 << "输出地址" << "4294967296" << "4" << outOver;
}

// Checks each case twice: first through configTableImage(), where an empty image and a message
// belong together, and then through the button, which has to show the same message.
void tst_SlaveInfoView::imageRefusals()
{
    QFETCH(bool, analog);
    QFETCH(int, alignment);
    QFETCH(QString, row);
    QFETCH(QString, text);
    QFETCH(QString, channels);
    QFETCH(QString, message);
    auto s = editableModule(analog, alignment);
    show(*view, s.get());
    const int r = configRow(row);
    QVERIFY(r >= 0);
    if (!channels.isEmpty()) {
        auto *box = qobject_cast<QComboBox *>(configCell(r, 2));
        box->setCurrentIndex(box->findText(channels));
        // findText() gives -1 for a count the box does not offer; this comparison stops the test
        // before a wrong setup is taken for a result.
        QCOMPARE(box->currentText(), channels);
    }
    qobject_cast<QLineEdit *>(configCell(r, 1))->setText(text);
    QString refusal;
    const QByteArray image = view->configTableImage(&refusal);
    QCOMPARE(refusal, message);
    QCOMPARE(image.isEmpty(), !message.isEmpty());

    // Pressing the button shows the refusal and asks the module for nothing.
    QSignalSpy asked(s.get(), &Slave::sigParamChangeFinished);
    shown<QPushButton>(view.get(), "writeButton")->click();
    if (!message.isEmpty()) {
        QCOMPARE(notify->texts("message"), QStringList{message});
        QCOMPARE(asked.count(), 0);
        QVERIFY(shown<QPushButton>(view.get(), "writeButton")->isEnabled());
    } else {
        QCOMPARE(asked.count(), 1); // the module on no bus refuses it itself
    }
}

// Edits belong to the view until they are written. Otherwise, selecting another module without
// writing would leave this one with values its device never received.
void tst_SlaveInfoView::editsStayInTheView()
{
    auto s = editableModule(false);
    show(*view, s.get());
    const QByteArray image = s->configImage(false);
    const int inputs = s->inputChannelCount();
    auto *channels = qobject_cast<QComboBox *>(configCell(configRow("输入地址"), 2));
    channels->setCurrentIndex(channels->findText("4"));
    auto *address = qobject_cast<QLineEdit *>(configCell(configRow("输入地址"), 1));
    QSignalSpy preview(view.get(), &SlaveInfoView::sigShowCurrSwapMemoryView);
    address->setText("300");
    // Return in the address field asks for the preview. The signal carries the module's present
    // address 16, the typed address 300, the chosen 4 channels and the kind of area.
    QTest::keyClick(address, Qt::Key_Return);
    // The preview shows the edited area; the module keeps what it was last written.
    QCOMPARE(preview.count(), 1);
    QCOMPARE(preview.at(0).at(0).toInt(), 16);
    QCOMPARE(preview.at(0).at(1).toInt(), 300);
    QCOMPARE(preview.at(0).at(2).toInt(), 4);
    QCOMPARE(preview.at(0).at(3).value<XML_ItemParamType>(), PARAM_INPUT);
    QCOMPARE(s->inputChannelCount(), inputs);
    QCOMPARE(s->configImage(false).toHex(), image.toHex());
}

// Choosing a mode changes how many rows the input and output tables have, but only in the view.
// The search goes by row count because the names of the modes are not fixed here.
void tst_SlaveInfoView::controlModeResizesTheTables()
{
    Slave *s = module(controlMode);
    show(*view, s);
    auto *inputs = shown<QTableWidget>(view.get(), "inputTable");
    auto *outputs = shown<QTableWidget>(view.get(), "outputTable");
    QCOMPARE(inputs->rowCount(), 8);
    QCOMPARE(outputs->rowCount(), 8);
    const int r = configRow(QStringLiteral("分控-同控"));
    QVERIFY(r >= 0);
    auto *box = qobject_cast<MyComboBox *>(configCell(r, 1));
    int sixFour = -1;
    for (int i = 0; i < box->count(); ++i) {
        int in = 0, out = 0;
        box->setCurrentIndex(i);
        // Of the modes that give six inputs, the last one found is kept and selected again after
        // the loop.
        if (inputs->rowCount() == 6)
            sixFour = i;
        Q_UNUSED(in);
        Q_UNUSED(out);
    }
    QVERIFY2(sixFour >= 0, "no mode gives 6 inputs");
    box->setCurrentIndex(sixFour);
    QCOMPARE(inputs->rowCount(), 6);
    QCOMPARE(outputs->rowCount(), 4);
    QCOMPARE(s->inputChannelCount(), 8); // the module changes with the write only
    // The image carries the mode's counts in both words.
    const QByteArray image = view->configTableImage();
    // The lower seven bits of an area word are its channel count, so the mask leaves out the
    // address bit that shares the byte.
    QCOMPARE(quint8(image[2]) & 0x7F, 6);
    QCOMPARE(quint8(image[4]) & 0x7F, 4);
}

// The mode chosen in the view reaches the bus with its channel counts in both words, and the
// module keeps them: the rule is applied on the way out, once.
void tst_SlaveInfoView::controlModeWriteCarriesTheModesChannels()
{
    Slave *s = module(controlMode);
    show(*view, s);
    auto *inputs = shown<QTableWidget>(view.get(), "inputTable");
    auto *box = qobject_cast<QComboBox *>(configCell(configRow(QStringLiteral("分控-同控")), 1));
    QVERIFY(box);
    for (int i = 0; i < box->count() && inputs->rowCount() != 6; ++i)
        box->setCurrentIndex(i);
    QCOMPARE(inputs->rowCount(), 6);
    // Remembers how many frames came before the click, so that frames from loading the bus are not
    // counted.
    const int framesBefore = f->sim->framesReceived().size();
    shown<QPushButton>(view.get(), "writeButton")->click();
    QTRY_COMPARE_WITH_TIMEOUT(shown<QPushButton>(view.get(), "writeButton")->toolTip(),
                              QStringLiteral("参数设置成功。"), 5000);
    const QList<QByteArray> writes = framesWith(*f->sim, 0x47, framesBefore);
    // A single write frame is expected: the mode must not be sent in a second write of its own.
    QCOMPARE(writes.size(), 1);
    // In a 0x47 frame the block starts at byte 18, after the uuid in bytes 6 to 17. Block bytes 2
    // and 3 are therefore frame bytes 20 and 21, low byte first.
    const quint16 inputWord = quint16(quint8(writes.first()[20]) | (quint8(writes.first()[21]) << 8));
    const quint16 outputWord = quint16(quint8(writes.first()[22]) | (quint8(writes.first()[23]) << 8));
    // The channel field holds the count plus the module's offset. Adding the offset twice, or
    // leaving it out, would fail here.
    QCOMPARE(ModuleRecords::areaChannelField(inputWord), s->inputOffset() + 6);
    QCOMPARE(ModuleRecords::areaChannelField(outputWord), s->outputOffset() + 4);
    QCOMPARE(ModuleRecords::areaAddress(inputWord), ModuleRecords::areaAddress(controlMode.inputWord));
    const SimModule after = f->sim->modules().at(f->sim->indexOf(controlMode.uuid));
    // The simulator has stored just the words that were in the frame.
    QCOMPARE(after.inputWord, inputWord);
    QCOMPARE(after.outputWord, outputWord);
}

// Follows one edit all the way: button and table are locked while the write is pending, one frame
// goes out, the simulated module stores it and the outcome comes back to the button. Every value
// that was not edited has to arrive unchanged.
void tst_SlaveInfoView::writeReachesTheModule()
{
    Slave *s = module(dio);
    show(*view, s);
    qobject_cast<QLineEdit *>(configCell(configRow(QStringLiteral("滤波时间")), 1))->setText("7");
    QPushButton *write = shown<QPushButton>(view.get(), "writeButton");
    const int framesBefore = f->sim->framesReceived().size();
    write->click();
    QCOMPARE(write->text(), QStringLiteral("设置中..."));
    QVERIFY(!write->isEnabled());
    QVERIFY(!configTable()->isEnabled());
    view->onWriteConfigClicked(); // pending: nothing more is sent
    // The tool tip is the sign of completion: it is set with the outcome, while the locks and the
    // caption checked above belong to the pending state.
    QTRY_COMPARE_WITH_TIMEOUT(write->toolTip(), QStringLiteral("参数设置成功。"), 5000);
    QCOMPARE(write->text(), QStringLiteral("设置"));
    QVERIFY(write->isEnabled());
    QVERIFY(notify->calls.isEmpty());

    // Just one frame, although the slot ran a second time while the write was pending.
    const QList<QByteArray> writes = framesWith(*f->sim, 0x47, framesBefore);
    QCOMPARE(writes.size(), 1);
    QCOMPARE(writes.first().mid(6, 12), dio.uuid);
    // Block byte 0 names the station the module has now and byte 1 the one it is to get. Both are
    // 3 because the station was not edited.
    QCOMPARE(quint8(writes.first()[6 + 12]), quint8(3)); // the current station goes along
    QCOMPARE(quint8(writes.first()[6 + 13]), quint8(3)); // and stays
    const SimModule after = f->sim->modules().at(f->sim->indexOf(dio.uuid));
    QCOMPARE(int(after.params.at(0)), 7);
    QCOMPARE(int(after.station), 3);
    QCOMPARE(after.inputWord, dio.inputWord); // the read-only areas are written as they were
    QCOMPARE(after.outputWord, dio.outputWord);
    // The adapter reports the success itself for the detail view's ids (not a batch id).
    QTRY_VERIFY_WITH_TIMEOUT(f->recorder->count(MSG_SLAVE_CONFIG_RESULT) > 0, 2000);
    QCOMPARE(f->recorder->last(MSG_SLAVE_CONFIG_RESULT)->err, 0xFF);
}

// Here the module refuses the write itself. Its text has to reach the tool tip and a warning box,
// and the button has to be usable again.
void tst_SlaveInfoView::refusedWriteShowsItsText()
{
    auto off = offBusModule(CodeDIO8);
    show(*view, off.get());
    QPushButton *write = shown<QPushButton>(view.get(), "writeButton");
    write->click();
    const QString text = QStringLiteral("从站不在线，未执行参数修改。");
    QTRY_COMPARE_WITH_TIMEOUT(write->toolTip(), text, 2000);
    QVERIFY(write->isEnabled());
    QCOMPARE(notify->texts("message"), QStringList{text});
    QCOMPARE(notify->calls.first().title, QStringLiteral("警告"));
}

// With the module forced, both buttons answer with a box of their own. The reset button also keeps
// its caption, so no reset was started.
void tst_SlaveInfoView::forcedModuleRefusesWriteAndReset()
{
    QVERIFY(enterForceMode());
    show(*view, module(ao));
    shown<QPushButton>(view.get(), "writeButton")->click();
    shown<QPushButton>(view.get(), "resetButton")->click();
    QCOMPARE(notify->texts("message"),
             (QStringList{"模块处于强制状态,不可修改参数!", "模块处于强制状态,不可复位!"}));
    QCOMPARE(shown<QPushButton>(view.get(), "resetButton")->text(), QStringLiteral("复位"));
}

// Goes further than the message test above: neither the module nor the bus may see anything of the
// refused write.
void tst_SlaveInfoView::forcedModuleWriteSendsNoFrame()
{
    QVERIFY(enterForceMode());
    Slave *s = module(ao);
    show(*view, s);
    const int framesBefore = f->sim->framesReceived().size();
    // The module signals an outcome even for a write it refuses by itself, so a count of zero
    // proves that it was not asked at all.
    QSignalSpy asked(s, &Slave::sigParamChangeFinished);
    QPushButton *write = shown<QPushButton>(view.get(), "writeButton");
    write->click();
    QCOMPARE(notify->texts("message"), QStringList{"模块处于强制状态,不可修改参数!"});
    QVERIFY(write->isEnabled());
    // Long enough for a write that slipped through to reach the bus between the process-data cycles.
    QTest::qWait(300);
    QCOMPARE(asked.count(), 0);
    QCOMPARE(framesWith(*f->sim, 0x47, framesBefore).size(), 0);
    QVERIFY(f->sim->framesReceived().size() > framesBefore); // the bus went on meanwhile
}

// Covers the raw table inside the detail view: its block is passed on to the module, and the
// outcome returns to the table alone.
void tst_SlaveInfoView::rawTableWriteReachesTheModule()
{
    show(*view, module(dio));
    auto *raw = shown<SlaveAllInfo>(view.get());
    auto *table = raw->findChild<QTableWidget *>("tableWidget");
    qobject_cast<QLineEdit *>(table->cellWidget(0, 1))->setText("11");
    qobject_cast<QLineEdit *>(table->cellWidget(8, 1))->setText("0x0102");
    const int framesBefore = f->sim->framesReceived().size();
    raw->findChild<QPushButton *>("pushButton")->click();
    // The table has its own busy state and its own button, apart from the write button of the
    // detail view.
    QVERIFY(raw->isBusy());
    QTRY_COMPARE_WITH_TIMEOUT(raw->findChild<QPushButton *>("pushButton")->toolTip(),
                              QStringLiteral("参数修改成功。"), 5000);
    const QList<QByteArray> writes = framesWith(*f->sim, 0x47, framesBefore);
    QCOMPARE(writes.size(), 1);
    // The table leaves block byte 0 at zero; the present station is filled in on the way to the
    // bus.
    QCOMPARE(quint8(writes.first()[18]), quint8(3));  // byte 0: the module's station
    QCOMPARE(quint8(writes.first()[19]), quint8(11)); // byte 1: the station to set
    // The simulated module is found by uuid, so the lookup still works after the station has
    // changed from 3 to 11.
    const SimModule after = f->sim->modules().at(f->sim->indexOf(dio.uuid));
    QCOMPARE(int(after.station), 11);
    // 0x0102 is stored low byte first, as 02 01, at the start of the parameters.
    QCOMPARE(after.params.left(2).toHex(), QByteArray("0201"));
    // The detail view's own write is not touched by the table's outcome.
    QVERIFY(shown<QPushButton>(view.get(), "writeButton")->toolTip().isEmpty());
}

// Changes one flag in each direction and the threshold, then reads the frame. The starting flags
// 0x05 have bits 0 and 2 set; clearing bit 0 and setting bit 1 gives 0x06, with bit 2 carried
// along although nobody touched it.
void tst_SlaveInfoView::basicInfoSetsAndClears()
{
    view->showAdapter(f->adapter);
    QCOMPARE(tabTitles(view.get()), QStringList{"BASIC INFO"});
    auto *table = shown<QTableWidget>(view.get(), "basicInfoTable");
    QCOMPARE(table->rowCount(), 11);
    QCOMPARE(view->basicInfoFlags(), quint8(0x05));
    QCOMPARE(view->basicInfoThreshold(), quint16(1500));
    auto *filter = qobject_cast<MyComboBox *>(table->cellWidget(5, 1));   // bit 0, read as on
    auto *autoReset = qobject_cast<MyComboBox *>(table->cellWidget(6, 1)); // bit 1, read as off
    QCOMPARE(filter->currentIndex(), 1);
    QCOMPARE(autoReset->currentIndex(), 0);
    filter->setCurrentIndex(0);    // clear bit 0
    autoReset->setCurrentIndex(1); // set bit 1
    qobject_cast<QLineEdit *>(table->cellWidget(9, 1))->setText("2000");
    QCOMPARE(view->basicInfoFlags(), quint8(0x06));

    const int framesBefore = f->sim->framesReceived().size();
    QPushButton *set = shown<QPushButton>(view.get(), "basicInfoButton");
    set->click();
    QCOMPARE(set->text(), QStringLiteral("设置中..."));
    QVERIFY(!table->isEnabled());
    QTRY_COMPARE_WITH_TIMEOUT(set->toolTip(), QStringLiteral("BASIC INFO设置成功。"), 5000);
    QVERIFY(set->isEnabled());
    const QList<QByteArray> frames = framesWith(*f->sim, 0x42, framesBefore);
    QVERIFY(!frames.isEmpty());
    // In a 0x42 frame the flags are at byte 4, the threshold at bytes 6 and 7 and the guard at
    // bytes 8 and 9.
    QCOMPARE(quint8(frames.first()[4]), quint8(0x06));
    // 2000 is 0x07D0, sent as D0 07. The guard stays zero because row 10 was not switched on.
    QCOMPARE(frames.first().mid(6, 4).toHex(), QByteArray("d0070000")); // 2000, no guard
    QCOMPARE(f->sim->parameterFlags(), quint8(0x06));
    QCOMPARE(f->recorder->basicResults.last().id >> 62, 0ull); // BASIC INFO ids carry no tag
}

// An unsent choice must not survive a change of tab contents. If the flag byte were kept while the
// boxes were reloaded, the byte and the boxes would disagree and the next write would send
// something the user cannot see.
void tst_SlaveInfoView::basicInfoTabReloadsTheFlags()
{
    view->showAdapter(f->adapter);
    auto *table = shown<QTableWidget>(view.get(), "basicInfoTable");
    qobject_cast<MyComboBox *>(table->cellWidget(6, 1))->setCurrentIndex(1); // bit 1 on, not sent
    QCOMPARE(view->basicInfoFlags(), quint8(0x07));
    // Away and back: the boxes show what was read, and so does the byte.
    show(*view, module(dio));
    view->showAdapter(f->adapter);
    // The earlier table went away with its tab, so the pointer has to be fetched again.
    table = shown<QTableWidget>(view.get(), "basicInfoTable");
    QCOMPARE(qobject_cast<MyComboBox *>(table->cellWidget(6, 1))->currentIndex(), 0);
    QCOMPARE(view->basicInfoFlags(), quint8(0x05));
    // Choosing "开启" now sets the bit; it does not flip it back off.
    qobject_cast<MyComboBox *>(table->cellWidget(6, 1))->setCurrentIndex(1);
    QCOMPARE(view->basicInfoFlags(), quint8(0x07));
}

// Row 10 looks like the flag rows, but it decides only whether the guard word goes with the
// threshold. It must not set a bit in the flag byte.
void tst_SlaveInfoView::thresholdGuardOnlyChoosesTheGuard()
{
    view->showAdapter(f->adapter);
    auto *table = shown<QTableWidget>(view.get(), "basicInfoTable");
    QCOMPARE(table->item(10, 0)->text(), QStringLiteral("阈值修改"));
    qobject_cast<MyComboBox *>(table->cellWidget(10, 1))->setCurrentIndex(1);
    QCOMPARE(view->basicInfoFlags(), quint8(0x05)); // bit 5 untouched
    const int framesBefore = f->sim->framesReceived().size();
    shown<QPushButton>(view.get(), "basicInfoButton")->click();
    QTRY_COMPARE_WITH_TIMEOUT(shown<QPushButton>(view.get(), "basicInfoButton")->toolTip(),
                              QStringLiteral("BASIC INFO设置成功。"), 5000);
    const QList<QByteArray> frames = framesWith(*f->sim, 0x42, framesBefore);
    QVERIFY(!frames.isEmpty());
    QCOMPARE(quint8(frames.first()[4]), quint8(0x05));
    const quint16 guard = quint16(quint8(frames.first()[8]) | (quint8(frames.first()[9]) << 8));
    QCOMPARE(guard, quint16(FirmwareConstants::GuardSetParameter));
    // The row still held the 1500 that was read at the start, so accepting the threshold changes
    // nothing.
    QCOMPARE(f->sim->threshold(), quint16(1500));
}

// The limits are exclusive at 200 and 3000. They count only when the guard is chosen.
void tst_SlaveInfoView::thresholdRefusals_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("guard");
    QTest::addColumn<bool>("refused");
    // 99999 - 65536 = 34463 is what a 16-bit field would keep.
    QTest::newRow("99999 would be cut to 34463") << "99999" << 1 << true;
    QTest::newRow("abc would be 0") << "abc" << 1 << true;
    QTest::newRow("200 below the range") << "200" << 1 << true;
    QTest::newRow("3000 above the range") << "3000" << 1 << true;
    QTest::newRow("201 is the first") << "201" << 1 << false;
    QTest::newRow("2999 is the last") << "2999" << 1 << false;
    // Without the guard the adapter keeps its threshold, whatever the row says.
    QTest::newRow("no guard: the flags still go") << "99999" << 0 << false;
}

// Sets text and guard together, then takes one of two paths: a refusal is shown and nothing
// reaches the bus, or the write goes through and the simulator's threshold tells whether the guard
// was honoured.
void tst_SlaveInfoView::thresholdRefusals()
{
    QFETCH(QString, text);
    QFETCH(int, guard);
    QFETCH(bool, refused);
    view->showAdapter(f->adapter);
    auto *table = shown<QTableWidget>(view.get(), "basicInfoTable");
    QCOMPARE(table->item(9, 0)->text(), QStringLiteral("阈值(201-2999)"));
    qobject_cast<QLineEdit *>(table->cellWidget(9, 1))->setText(text);
    qobject_cast<MyComboBox *>(table->cellWidget(10, 1))->setCurrentIndex(guard);
    const int framesBefore = f->sim->framesReceived().size();
    QPushButton *set = shown<QPushButton>(view.get(), "basicInfoButton");
    set->click();
    if (refused) {
        QCOMPARE(notify->texts("message"), QStringList{QStringLiteral("参数“阈值(201-2999)”只允许输入 201～2999 的整数。")});
        QVERIFY(set->isEnabled());
        // Gives a write that was sent by mistake time to arrive, so that the count of zero means
        // something.
        QTest::qWait(200);
        QCOMPARE(framesWith(*f->sim, 0x42, framesBefore).size(), 0);
        QCOMPARE(f->sim->threshold(), quint16(1500));
        return;
    }
    QTRY_COMPARE_WITH_TIMEOUT(set->toolTip(), QStringLiteral("BASIC INFO设置成功。"), 5000);
    QVERIFY(notify->calls.isEmpty());
    // With the guard the typed value is taken over; without it the simulator keeps 1500 even for
    // the text 99999.
    QCOMPARE(f->sim->threshold(), guard ? quint16(text.toUInt()) : quint16(1500));
}

// Repeats a refusal on a module that really is on the bus, where a write would succeed. The stored
// parameters are read from the simulator before and after, so the device itself is shown to be
// unchanged.
void tst_SlaveInfoView::textThatIsNoNumberSendsNothing()
{
    Slave *s = module(dio);
    show(*view, s);
    const QByteArray stored = f->sim->modules().at(f->sim->indexOf(dio.uuid)).params;
    qobject_cast<QLineEdit *>(configCell(configRow(QStringLiteral("滤波时间")), 1))->setText("abc");
    const int framesBefore = f->sim->framesReceived().size();
    shown<QPushButton>(view.get(), "writeButton")->click();
    QCOMPARE(notify->texts("message"), QStringList{QStringLiteral("参数“滤波时间”不是有效的数字，参数设置失败!")});
    QTest::qWait(200);
    QCOMPARE(framesWith(*f->sim, 0x47, framesBefore).size(), 0);
    QCOMPARE(f->sim->modules().at(f->sim->indexOf(dio.uuid)).params.toHex(), stored.toHex());
}

// Sends values out through the view and reads them back through it. Force mode comes first because
// outputs are refused without it. The module on show changes several times, so each table is
// fetched after its own show().
void tst_SlaveInfoView::refreshShowsInputsAndOutputsRoundTrip()
{
    QVERIFY(enterForceMode());
    // A switch of the digital outputs stores and sends at once.
    show(*view, module(dout));
    auto *outputs = shown<QTableWidget>(view.get(), "outputTable");
    QCOMPARE(outputs->rowCount(), 16);
    // Row 1 is the second channel, so its switch stands for bit 1: output bytes 02 00.
    auto *toggle = qobject_cast<QCheckBoxRefresh *>(outputs->cellWidget(1, 3));
    QVERIFY(toggle);
    toggle->findChild<QCheckBox *>()->click();
    QVERIFY(toggle->state());
    QTRY_COMPARE_WITH_TIMEOUT(f->sim->moduleOutputs(dout.uuid).toHex(), QByteArray("0200"), 3000);

    // A 16-bit output value stored and sent through the view...
    show(*view, module(ao));
    // 4660 is 0x1234 and 258 is 0x0102. Analog values go out high byte first, hence 12 34 01 02.
    // The edits store the values and onWriteOutputsClicked() sends them.
    view->onAODataEdit(0, QStringLiteral("4660"));
    view->onAODataEdit(1, QStringLiteral("258"));
    view->onWriteOutputsClicked();
    QTRY_COMPARE_WITH_TIMEOUT(f->sim->moduleOutputs(ao.uuid).left(4).toHex(), QByteArray("12340102"), 3000);
    // ...reads back as the same numbers when the bits come in as inputs.
    f->sim->setModuleInputs(ai.uuid, f->sim->moduleOutputs(ao.uuid));
    show(*view, module(ai));
    auto *inputs = shown<QTableWidget>(view.get(), "inputTable");
    QTRY_COMPARE_WITH_TIMEOUT(inputs->item(0, 3)->text(), QStringLiteral("4660"), 3000);
    QCOMPARE(inputs->item(1, 3)->text(), QStringLiteral("258"));

    // Digital inputs: TRUE in bold green, FALSE plain.
    f->sim->setModuleInputs(di.uuid, QByteArray::fromHex("0100"));
    show(*view, module(di));
    inputs = shown<QTableWidget>(view.get(), "inputTable");
    QTRY_COMPARE_WITH_TIMEOUT(inputs->item(0, 3)->text(), QStringLiteral("TRUE"), 3000);
    QCOMPARE(inputs->item(0, 3)->foreground().color(), QColor("#36965D"));
    // On QFont's weight scale used here, 75 is bold and 50 is normal.
    QCOMPARE(inputs->item(0, 3)->font().weight(), 75);
    QCOMPARE(inputs->item(1, 3)->text(), QStringLiteral("FALSE"));
    QCOMPARE(inputs->item(1, 3)->foreground().color(), QColor("#333333"));
    QCOMPARE(inputs->item(1, 3)->font().weight(), 50);
}

// A switch flips by itself when clicked, so a refusal has to set it back. Two reasons are
// compared: a module that is online but not forced is refused silently, while one that is offline
// also raises sigOffLine and locks the switch.
void tst_SlaveInfoView::refusedSwitchGoesBack()
{
    Slave *s = module(dout);
    show(*view, s);
    // Both spies stay in place for the whole test. The offline count is 0 after the first part and
    // 1 after the second, so the signal belongs to the offline module.
    QSignalSpy offLine(view.get(), &SlaveInfoView::sigOffLine);
    QSignalSpy sent(s, &Slave::sigSetWriteIO);
    auto *toggle = qobject_cast<QCheckBoxRefresh *>(shown<QTableWidget>(view.get(), "outputTable")->cellWidget(0, 3));
    QVERIFY(toggle);
    toggle->findChild<QCheckBox *>()->click();
    // Online but not forced: neither stored nor sent, and shown as before.
    QVERIFY(!toggle->state());
    // The cell widget and the check box inside it each have a state, and both have to go back.
    QVERIFY(!toggle->findChild<QCheckBox *>()->isChecked());
    QCOMPARE(sent.count(), 0);
    QCOMPARE(offLine.count(), 0);

    // Offline: the switch goes back, is disabled and the page is told.
    auto off = offBusModule(CodeDO16);
    show(*view, off.get());
    toggle = qobject_cast<QCheckBoxRefresh *>(shown<QTableWidget>(view.get(), "outputTable")->cellWidget(0, 3));
    QVERIFY(toggle);
    toggle->findChild<QCheckBox *>()->click();
    QVERIFY(!toggle->state());
    QCOMPARE(offLine.count(), 1);
    QVERIFY(!toggle->findChild<QCheckBox *>()->isEnabled());
}

// Follows a reset through its two stages. resetState() is 1 from the click on and becomes 2 only
// after the page has confirmed that it shows the result; the button has to stay locked for all of
// that time.
void tst_SlaveInfoView::resetButtonStates()
{
    Slave *s = module(dio);
    show(*view, s);
    QPushButton *reset = shown<QPushButton>(view.get(), "resetButton");
    QVERIFY(reset->isEnabled());
    reset->click();
    QCOMPARE(reset->text(), QStringLiteral("复位中..."));
    QVERIFY(!reset->isEnabled());
    QCOMPARE(s->resetState(), 1);
    // The adapter resets the module, then waits for the page to show it before it closes.
    QTRY_COMPARE_WITH_TIMEOUT(int(f->sim->modules().at(f->sim->indexOf(dio.uuid)).station), 0, 3000);
    QCOMPARE(reset->text(), QStringLiteral("复位中..."));
    // Stands in for the page. The call is queued, so the slot runs from the adapter's event loop;
    // invokeMethod returns false if no slot of that name exists.
    QVERIFY(QMetaObject::invokeMethod(f->adapter, "onSlaveResetUiCommitted", Qt::QueuedConnection));
    QTRY_COMPARE_WITH_TIMEOUT(s->resetState(), 2, 3000);
    QTRY_COMPARE_WITH_TIMEOUT(reset->text(), QStringLiteral("复位"), 2000);
    QVERIFY(reset->isEnabled());

    // A module made by hand has no reset path: the button is there but never enabled.
    auto off = offBusModule(CodeDIO8);
    off->setIsLocal(true);
    show(*view, off.get());
    QVERIFY(!shown<QPushButton>(view.get(), "resetButton")->isEnabled());
}

// An empty toolTip column marks the rows in which the outcome must be ignored and the write stays
// pending. That happens for a wrong id and for a wrong uuid, so both have to match.
void tst_SlaveInfoView::outcomes_data()
{
    QTest::addColumn<int>("idShift"); // 0 the pending id
    QTest::addColumn<bool>("sameUuid");
    QTest::addColumn<bool>("success");
    QTest::addColumn<bool>("uncertain");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("toolTip"); // empty: still pending
    QTest::addColumn<bool>("box");
    QTest::newRow("success") << 0 << true << true << false << QString() << QStringLiteral("参数设置成功。") << false;
    QTest::newRow("uncertain") << 0 << true << false << true << QString()
                               << QStringLiteral("参数写入结果不确定，请重新读取设备配置。") << false;
    QTest::newRow("failure") << 0 << true << false << false << QString() << QStringLiteral("参数设置失败。") << false;
    QTest::newRow("uncertain with text") << 0 << true << false << true << QStringLiteral("未收到回执")
                                         << QStringLiteral("未收到回执") << true;
    // Success does not suppress the box here: a text on an uncertain result has to be seen.
    QTest::newRow("success and uncertain with text") << 0 << true << true << true << QStringLiteral("未确认")
                                                     << QStringLiteral("未确认") << true;
    QTest::newRow("other id") << 1 << true << true << false << QString() << QString() << false;
    QTest::newRow("other module") << 0 << false << true << false << QString() << QString() << false;
}

// Clicks once, catches the id that the module passes on and hands the view an outcome of the
// test's choice. The module is given a uuid, the on-bus state, an online status word and a busy
// token, so that it passes the write on and does not refuse it.
void tst_SlaveInfoView::outcomes()
{
    QFETCH(int, idShift);
    QFETCH(bool, sameUuid);
    QFETCH(bool, success);
    QFETCH(bool, uncertain);
    QFETCH(QString, message);
    QFETCH(QString, toolTip);
    QFETCH(bool, box);
    // A module that hands its write on and never hears back, so the outcome is the test's.
    auto s = offBusModule(CodeDIO8);
    s->setUuid(dio.uuid);
    s->setOnBus(true);
    s->setStatusWord(1, 1);
    s->setParamBusyToken(Slave::Token::create(0));
    QSignalSpy handed(s.get(), &Slave::sigSetUUIDConfig);
    show(*view, s.get());
    QPushButton *write = shown<QPushButton>(view.get(), "writeButton");
    write->click();
    QCOMPARE(handed.count(), 1);
    const qulonglong id = handed.first().at(1).toULongLong();
    // The two highest bits of an id name its issuer, and 2 is the detail view. The raw table's own
    // ids have 0 there, which keeps the two kinds of outcome apart.
    QCOMPARE(id >> 62, 2ull); // the detail view's tag
    QVERIFY(!RequestIds::isBatchRequest(id)); // so the adapter reports its success itself
    view->onConfigSetFinished(id + idShift, sameUuid ? dio.uuid : ai.uuid, success, uncertain, message);
    // Enabled and a tool tip go together: the button is released exactly when the outcome was
    // accepted.
    QCOMPARE(write->isEnabled(), !toolTip.isEmpty());
    QCOMPARE(write->toolTip(), toolTip);
    QCOMPARE(notify->texts("message"), box ? QStringList{message} : QStringList());
    if (!toolTip.isEmpty()) {
        // Done: a repeated outcome changes nothing, and the next write takes the next id.
        view->onConfigSetFinished(id, dio.uuid, false, false, QStringLiteral("late"));
        QCOMPARE(write->toolTip(), toolTip);
        // The outcome above went straight to the view, so the module does not know of it yet. This
        // ends the write on the module's side before the next click.
        s->finishParamChange(id, dio.uuid, true, false, QString());
        write->click();
        QCOMPARE(handed.last().at(1).toULongLong(), id + 1);
    }
}

// A pending write must not lock the view forever if its module disappears. The outcome can no
// longer come from the module, so the view has to end the write itself and say why.
void tst_SlaveInfoView::moduleGoneEndsThePendingWrite()
{
    auto s = offBusModule(CodeDIO8);
    s->setOnBus(true);
    s->setStatusWord(1, 1);
    s->setParamBusyToken(Slave::Token::create(0));
    show(*view, s.get());
    QPushButton *write = shown<QPushButton>(view.get(), "writeButton");
    write->click();
    QVERIFY(!write->isEnabled());
    // Destroys the module while the view still shows it. The wait follows because the end of the
    // write need not be noticed within this call.
    s.reset();
    QTRY_COMPARE_WITH_TIMEOUT(write->toolTip(), QStringLiteral("设备对象已失效，参数设置已终止。"), 2000);
    QVERIFY(write->isEnabled());
    // The refresh of a module that is gone does nothing.
    view->onUpdateDataItem();
}

// Both ends of the range 0 to 100, their neighbours outside it, and an empty field.
void tst_SlaveInfoView::speedParameters_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("100") << "100" << true;
    QTest::newRow("0") << "0" << true;
    QTest::newRow("101") << "101" << false;
    QTest::newRow("-1") << "-1" << false;
    QTest::newRow("empty") << "" << false;
}

// Checks that the range is enforced again when the image is built and not only by the editor's
// validator. The value is a 16-bit number at image bytes 6 and 7, low byte first.
void tst_SlaveInfoView::speedParameters()
{
    QFETCH(QString, text);
    QFETCH(bool, accepted);
    auto s = offBusModule(0x3305);
    show(*view, s.get());
    const int r = configRow(QStringLiteral("速度0"));
    QVERIFY(r >= 0);
    auto *edit = qobject_cast<QLineEdit *>(configCell(r, 1));
    QCOMPARE(edit->toolTip(), QStringLiteral("请输入 0～100 的整数。"));
    edit->setValidator(nullptr); // as if typed past the validator
    edit->setText(text);
    QString refusal;
    const QByteArray image = view->configTableImage(&refusal);
    QCOMPARE(refusal.isEmpty(), accepted);
    if (!accepted)
        QCOMPARE(refusal, QStringLiteral("参数“速度0”只允许输入 0～100 的整数。"));
    else
        QCOMPARE(int(quint8(image[6]) | (quint8(image[7]) << 8)), text.toInt());
}

// The adapter runs one BASIC INFO write at a time. Each view has to get its own answer: the second
// is refused and released, while the first stays pending and then succeeds.
void tst_SlaveInfoView::basicInfoRefusalEndsTheBusyState()
{
    // Two views of one adapter: the second write is refused while the first runs.
    SlaveInfoView other;
    view->showAdapter(f->adapter);
    other.showAdapter(f->adapter);
    QPushButton *first = shown<QPushButton>(view.get(), "basicInfoButton");
    QPushButton *second = shown<QPushButton>(&other, "basicInfoButton");
    first->click();
    second->click();
    const QString refused = QStringLiteral("BASIC INFO参数正在设置，请稍后重试。");
    QTRY_COMPARE_WITH_TIMEOUT(second->toolTip(), refused, 2000);
    QVERIFY(second->isEnabled());
    QCOMPARE(notify->texts("message"), QStringList{refused});
    QTRY_COMPARE_WITH_TIMEOUT(first->toolTip(), QStringLiteral("BASIC INFO设置成功。"), 5000);

    // A clear while a write runs: the later outcome finds nothing pending.
    view->showAdapter(f->adapter);
    shown<QPushButton>(view.get(), "basicInfoButton")->click();
    view->clearView();
    // The three results are the first write, the refused one and the write whose view was cleared.
    // The last still arrives, and it must not bring a tab back.
    QTRY_COMPARE_WITH_TIMEOUT(f->recorder->basicResults.size(), 3, 5000);
    QCOMPARE(view->count(), 0);
}

// Channels of several bits are typed into line edits and not switched. One field goes through
// three states in turn: offline, online without force, and forced. Only the last one keeps what is
// typed.
void tst_SlaveInfoView::bitsOutputsUseLineEdits()
{
    using namespace SlaveTest;
    // Three channels of 4 bits each, so a field can hold 0 to 15; the 9 typed at the end fits.
    const QByteArray attributes = "ModuleIdent=\"#00001003\" BitSize=\"4\" ChannelCount=\"3\" InputChannelCount=\"0\" "
                                  "OutputChannelCount=\"3\" SuportChangeableChannel=\"0\"";
    auto s = makeSlave("DO", 3, describe("DO", attributes, areaEntries(), {}, bits("V", 3, "Bits", 4)));
    s->applyInfoRecord(VUDOREDO::fromBytes(infoRecord(0x00, 3, 0, area(0, 3))));
    // Word 1 is the online state. With 0 here the module counts as offline while the table is
    // built.
    s->setStatusWord(1, 0);
    QSignalSpy offLine(view.get(), &SlaveInfoView::sigOffLine);
    show(*view, s.get());
    auto *outputs = shown<QTableWidget>(view.get(), "outputTable");
    QCOMPARE(outputs->rowCount(), 3);
    auto *edit = qobject_cast<QLineEdit *>(outputs->cellWidget(1, 3));
    QVERIFY(edit);
    // Shown offline: the page hears of it once per field as the table is built.
    QCOMPARE(offLine.count(), 3);
    QTest::keyClicks(edit, "7");
    QCOMPARE(edit->text(), QStringLiteral("0")); // put back
    QCOMPARE(offLine.count(), 4);

    // Online, not forced: put back without a warning.
    s->setStatusWord(1, 1);
    QTest::keyClicks(edit, "7");
    QCOMPARE(edit->text(), QStringLiteral("0"));
    QCOMPARE(offLine.count(), 4);

    // Forced: stored as typed, sent on Enter.
    s->setStatusWord(6, 1);
    // The spy starts only now, so it counts just what is sent while the module is forced.
    QSignalSpy sent(s.get(), &Slave::sigSetWriteIO);
    edit->clear();
    QTest::keyClicks(edit, "9");
    QCOMPARE(items(*s, "TXPDO").at(1).value, 9);
    // Typing stores the value in the module's item but sends nothing, so a number of two digits
    // does not go out half typed.
    QCOMPARE(sent.count(), 0);
    QTest::keyClick(edit, Qt::Key_Return);
    QCOMPARE(sent.count(), 1);
}

void tst_SlaveInfoView::changeableRowsOutOfRangeAreGrey()
{
    // The area rows allocate 8 channels each way; the entries hold 4, so the rows past them stand
    // for channels the entries do not carry.
    auto s = editableModule(false);
    // These are the module's own items and the table is built from them, so they have to be
    // changed before show().
    Slave::ItemGroups *groups = s->itemGroups();
    QVERIFY(groups);
    for (const QString &name : {QStringLiteral("RXPDO"), QStringLiteral("TXPDO")}) {
        QVERIFY(groups->value(name));
        for (ItemInfo *entry : groups->value(name)->items)
            entry->channels = 4;
    }
    show(*view, s.get());
    const QColor grey(204, 204, 204);
    for (const char *name : {"inputTable", "outputTable"}) {
        auto *table = shown<QTableWidget>(view.get(), name);
        QVERIFY(table);
        QCOMPARE(table->rowCount(), 8);
        for (int r = 0; r < table->rowCount(); ++r) {
            // Rows 0 to 3 are covered by the 4 channels of the entries; rows 4 to 7 exist only
            // because the area has 8.
            const bool inRange = r < 4;
            QCOMPARE(table->item(r, 0)->background().color(), inRange ? QColor(Qt::white) : grey);
            QCOMPARE(table->item(r, 0)->foreground().color(), inRange ? QColor(17, 17, 17) : QColor(Qt::white));
            // A row without a channel shows dashes where the others show an address.
            QCOMPARE(table->item(r, 1)->text().contains(QLatin1String("--")), !inRange);
            if (QLatin1String(name) == QLatin1String("outputTable")) {
                QWidget *editor = table->cellWidget(r, 3);
                QVERIFY(editor);
                // A switch is the check box inside its cell widget.
                if (auto *box = editor->findChild<QCheckBox *>())
                    editor = box;
                QCOMPARE(editor->isEnabled(), inRange);
            }
        }
    }
}

// Each address row has its own tab in the memory map: 1 for the inputs and 2 for the outputs.
void tst_SlaveInfoView::addressEditMovesTheMemoryMapTab_data()
{
    QTest::addColumn<QString>("row");
    QTest::addColumn<int>("tab");
    QTest::newRow("input address") << "输入地址" << 1;
    QTest::newRow("output address") << "输出地址" << 2;
}

// Uses a whole page, because the link between the detail view and the memory map is made there and
// not in SlaveInfoView itself.
void tst_SlaveInfoView::addressEditMovesTheMemoryMapTab()
{
    QFETCH(QString, row);
    QFETCH(int, tab);
    // The page as the session fills it: the module in the detail view and in the memory map.
    SlaveMainWindow page;
    auto s = editableModule(false);
    page.getMessageWidget()->showSlaveSwapMemory(QByteArray(1024, '\0'), s->stationNumber(), s.get());
    auto *mapTabs = page.getMessageWidget()->findChild<QTabWidget *>("tabWidget");
    QVERIFY(mapTabs);
    // Starts from tab 0, which neither data row expects, so staying where it was cannot pass the
    // test.
    mapTabs->setCurrentIndex(0);
    page.showSlaveInfo(s.get(), s->itemGroups(), 0, 0);
    // Deletes whatever replaced tabs are still waiting for it, so the searches below cannot find
    // an old table.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    auto *detail = page.findChild<SlaveInfoView *>();
    QVERIFY(detail);
    QTableWidget *table = shown<QTableWidget>(detail, QStringLiteral("configTable"));
    QVERIFY(table);
    int r = -1;
    // Does the same as configRow(), which searches only the fixture's own view and not the one
    // inside this page.
    for (int i = 0; i < table->rowCount(); ++i)
        if (table->item(i, 0) && table->item(i, 0)->text() == row)
            r = i;
    QVERIFY(r >= 0);
    // Changing the text is enough to move the tab; unlike the preview, it needs no Return.
    qobject_cast<QLineEdit *>(table->cellWidget(r, 1))->setText("40");
    QCOMPARE(mapTabs->currentIndex(), tab);
}

// Between the raw table and the module, two things can go wrong: the module object may by now
// stand for another device, or it may vanish during the write. In both cases the table has to be
// told, or it would stay busy.
void tst_SlaveInfoView::rawRelayRefusals()
{
    auto s = offBusModule(CodeDIO8);
    s->setUuid(dio.uuid);
    s->setOnBus(true);
    s->setStatusWord(1, 1);
    s->setParamBusyToken(Slave::Token::create(0));
    // 64 bytes are more than the 32 the table needs, so it is usable. All its numbers read 0,
    // which passes its checks.
    s->setConfigRecord(QByteArray(64, '\0'));
    show(*view, s.get());
    auto *raw = shown<SlaveAllInfo>(view.get());
    QPushButton *button = raw->findChild<QPushButton *>("pushButton");

    // Another device behind the same object since the tab was built.
    s->setUuid(ai.uuid);
    button->click();
    QCOMPARE(button->toolTip(), QStringLiteral("目标设备已变化，请重新选择设备后再修改。"));
    // The table became busy with the click, so the refusal has to be passed back to it as an
    // outcome.
    QVERIFY(!raw->isBusy());

    // The module object goes away while the write is pending.
    s->setUuid(dio.uuid);
    // Made after the refused click, so the count of 1 below belongs to the second click alone.
    QSignalSpy handed(s.get(), &Slave::sigSetUUIDConfig);
    button->click();
    QCOMPARE(handed.count(), 1);
    QCOMPARE(quint8(handed.first().at(0).value<RIDURURA>().station()), quint8(8)); // the module's station
    QVERIFY(raw->isBusy());
    s.reset();
    QTRY_COMPARE_WITH_TIMEOUT(button->toolTip(), QStringLiteral("设备对象已失效，参数修改已终止。"), 2000);
    QVERIFY(!raw->isBusy());
    // Only the last box is compared, since the refusal earlier in this test may have raised one
    // too.
    QCOMPARE(notify->texts("message").last(), QStringLiteral("设备对象已失效，参数修改已终止。"));
}

// Supplies main() for this test program; the .moc below is needed because the class with Q_OBJECT
// is defined in this .cpp file.
QTEST_MAIN(tst_SlaveInfoView)
#include "tst_slaveinfoview.moc"
