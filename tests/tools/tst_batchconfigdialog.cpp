// The batch dialog's lists: which modules can take the reference's values, which parameters can
// be copied, and the checks on the values.
#include "BatchFixture.h"
#include "tests/support/NotifyRecorder.h"

#include <QSignalSpy>
#include <QtTest>

using namespace BatchTest;

// These tests use the dialog without showing it and without an adapter. Each one deletes its
// dialog by hand before the modules, which are declared first, go out of scope. The table columns
// are read by number: among the targets 0 is the tick, 1 the station, 4 the status and 5 the
// result; among the parameters 0 is the tick, 1 the name, 2 the editor and 3 the coverage.
class tst_BatchConfigDialog : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { loadLibrary(); }
    void targetRows();
    void parameterRowsAndSummary();
    void stateSurvivesRebuild();
    void templateValueChecks_data();
    void templateValueChecks();
    void speedCap();
    void itemRules();
};

// One module for each reason to refuse a target. A refused module stays in the table with its
// reason, while one of another model is left out altogether.
void tst_BatchConfigDialog::targetRows()
{
    auto ref = module("#00003101", 1, 1);
    auto good = module("#00003101", 2, 2);
    auto offline = module("#00003101", 3, 3);
    // module() sets both arguments to 1; a zero in the second makes the module offline, and the 6
    // below puts it in the forced state.
    offline->setStatusWord(1, 0);
    auto forced = module("#00003101", 4, 4);
    forced->setStatusWord(6, 1);
    auto twinA = module("#00003101", 5, 5);
    // Serial 5 again. Both twins are expected to be refused, not just the second, because a write
    // addressed by UUID couldn't tell them apart.
    auto twinB = module("#00003101", 6, 5); // same UUID
    auto busy = module("#00003101", 7, 7);
    // Each module has its own token, so this makes only station 7 busy.
    busy->paramBusyToken()->storeRelease(1);
    auto otherModel = module("#00003102", 8, 8); // another model: never listed
    auto shortUuid = module("#00003101", 9, 9);
    // Two bytes instead of the twelve that uuidFor() makes, so it counts as invalid although no
    // other module has it.
    shortUuid->setUuid(QByteArray::fromHex("0102"));

    // The reference is missing from this list and good is in it twice.
    QList<Slave *> list{good.get(), offline.get(), forced.get(), twinA.get(), twinB.get(),
                        busy.get(), otherModel.get(), shortUuid.get(), good.get()};
    // Created with new because of WA_DeleteOnClose: the dialog would delete itself when closed. It
    // is never closed here, so the test does it.
    auto *dialog = new BatchConfigDialog(ref.get(), list, nullptr);
    QVERIFY(dialog->testAttribute(Qt::WA_DeleteOnClose));
    QCOMPARE(dialog->windowModality(), Qt::WindowModal);
    QCOMPARE(dialog->windowTitle(), QStringLiteral("批量下发 CONFIG-DATA"));
    QCOMPARE(label(dialog, "referenceLabel"),
             QStringLiteral("参考模块：站号 1 · %1 · UUID %2").arg(ref->modelName(), QString(uuidFor(1).toHex().toUpper())));
    QTableWidget *t = targets(dialog);
    // The reference is added as the first row, the repeated good gives a single row, and station 8
    // is absent.
    QCOMPARE(column(t, 1), (QStringList{"1", "2", "3", "4", "5", "6", "7", "9"}));

    struct Expect
    {
        QString status;
        const char *colour;
        bool tickable;
    };
    const QList<Expect> expected{
        {QStringLiteral("同名 2/2，可写 2（参考模块）"), "#16803C", true},
        {QStringLiteral("同名 2/2，可写 2"), "#16803C", true},
        {QStringLiteral("模块离线"), "#667085", false},
        {QStringLiteral("模块处于强制状态"), "#B42318", false},
        {QStringLiteral("UUID无效或重复"), "#B42318", false},
        {QStringLiteral("UUID无效或重复"), "#B42318", false},
        {QStringLiteral("模块当前忙"), "#B54708", false},
        {QStringLiteral("UUID无效或重复"), "#B42318", false},
    };
    // Modules that can be written start out ticked; the others can't be ticked at all. That leaves
    // stations 1 and 2, the two counted by the label below.
    for (int r = 0; r < expected.size(); ++r) {
        QTableWidgetItem *status = t->item(r, 4);
        QCOMPARE(status->text(), expected[r].status);
        QCOMPARE(status->foreground().color(), QColor(expected[r].colour));
        QTableWidgetItem *select = t->item(r, 0);
        QCOMPARE(bool(select->flags() & Qt::ItemIsUserCheckable), expected[r].tickable);
        QCOMPARE(select->checkState(), expected[r].tickable ? Qt::Checked : Qt::Unchecked);
        QCOMPARE(t->item(r, 5)->text(), QStringLiteral("未开始"));
    }
    QCOMPARE(t->item(1, 4)->toolTip(), QStringLiteral("滤波时间：可写\n输入极性：可写"));
    QCOMPARE(label(dialog, "targetCountLabel"), QStringLiteral("已选择 2 个模块"));
    delete dialog;
}

// Follows the counts as the selection changes. The number of writes is modules times ticked
// parameters: 2 x 2 = 4 at first, then 2 x 1 = 2 with one parameter unticked.
void tst_BatchConfigDialog::parameterRowsAndSummary()
{
    auto ref = module("#00003101", 1, 1);
    auto other = module("#00003101", 2, 2);
    auto *dialog = new BatchConfigDialog(ref.get(), {other.get()}, nullptr);
    QTableWidget *p = parameters(dialog);
    QCOMPARE(p->rowCount(), 2); // the writable items; station and area never appear
    QCOMPARE(column(p, 1), (QStringList{"滤波时间", "输入极性"}));
    QCOMPARE(column(p, 3), (QStringList{"2/2", "2/2"}));
    QVERIFY(qobject_cast<QLineEdit *>(p->cellWidget(0, 2)));
    QCOMPARE(qobject_cast<QLineEdit *>(p->cellWidget(0, 2))->text(), QStringLiteral("3"));
    auto *combo = qobject_cast<QComboBox *>(p->cellWidget(1, 2));
    QVERIFY(combo);
    // The value stored with the entry is compared, not its position in the list.
    QCOMPARE(combo->currentData().toInt(), 0);
    QCOMPARE(label(dialog, "summaryLabel"),
             QStringLiteral("计划向 2 个模块写入 4 项参数，跳过 0 个无适用参数的模块；各模块仅写入自身同名参数。"));
    QVERIFY(button(dialog, "startButton")->isEnabled());

    p->item(0, 0)->setCheckState(Qt::Unchecked);
    QCOMPARE(label(dialog, "summaryLabel"),
             QStringLiteral("计划向 2 个模块写入 2 项参数，跳过 0 个无适用参数的模块；各模块仅写入自身同名参数。"));
    // Without a target there is nothing to cover, so the coverage reads 0/0, the parameters can't
    // be ticked and the start button is off.
    button(dialog, "clearSelectionButton")->click();
    QCOMPARE(label(dialog, "summaryLabel"), QStringLiteral("请选择至少一个目标模块。"));
    QCOMPARE(label(dialog, "targetCountLabel"), QStringLiteral("已选择 0 个模块"));
    // The table is looked up again through the helper, since changing the targets rebuilds its
    // rows.
    QCOMPARE(column(parameters(dialog), 3), (QStringList{"0/0", "0/0"}));
    QVERIFY(!(parameters(dialog)->item(0, 0)->flags() & Qt::ItemIsUserCheckable));
    QVERIFY(!button(dialog, "startButton")->isEnabled());
    button(dialog, "selectCompatibleButton")->click();
    QCOMPARE(label(dialog, "targetCountLabel"), QStringLiteral("已选择 2 个模块"));
    QVERIFY(button(dialog, "startButton")->isEnabled());
    delete dialog;
}

// Values typed and ticks removed by the user have to outlive a change of targets, although that
// rebuilds the parameter table.
void tst_BatchConfigDialog::stateSurvivesRebuild()
{
    auto ref = module("#00003101", 1, 1);
    auto other = module("#00003101", 2, 2);
    auto *dialog = new BatchConfigDialog(ref.get(), {other.get()}, nullptr);
    QTableWidget *p = parameters(dialog);
    qobject_cast<QLineEdit *>(p->cellWidget(0, 2))->setText("17");
    p->item(1, 0)->setCheckState(Qt::Unchecked);
    targets(dialog)->item(1, 0)->setCheckState(Qt::Unchecked); // rebuilds the parameter table
    // Only the reference is still selected, so the coverage drops from 2/2 to 1/1.
    QCOMPARE(column(parameters(dialog), 3), (QStringList{"1/1", "1/1"}));
    targets(dialog)->item(1, 0)->setCheckState(Qt::Checked);
    // Editors and items are fetched anew after the rebuilds; pointers taken before them may no
    // longer be valid.
    p = parameters(dialog);
    QCOMPARE(qobject_cast<QLineEdit *>(p->cellWidget(0, 2))->text(), QStringLiteral("17"));
    QCOMPARE(p->item(0, 0)->checkState(), Qt::Checked);
    QCOMPARE(p->item(1, 0)->checkState(), Qt::Unchecked);
    delete dialog;
}

// The field is eight bits wide, so 255 is the last value accepted. 1e2 and 0x10 would be 100 and
// 16, both in range: they are refused for their notation, as only plain decimal digits count.
// Blanks around the number are ignored.
void tst_BatchConfigDialog::templateValueChecks_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("largest 8-bit") << "255" << true;
    QTest::newRow("blanks around") << " 12 " << true;
    QTest::newRow("too large") << "256" << false;
    QTest::newRow("negative") << "-1" << false;
    QTest::newRow("exponent") << "1e2" << false;
    QTest::newRow("hex") << "0x10" << false;
    QTest::newRow("empty") << "" << false;
}

void tst_BatchConfigDialog::templateValueChecks()
{
    QFETCH(QString, text);
    QFETCH(bool, accepted);
    auto ref = module("#00003101", 1, 1);
    // With an empty list the reference is the only target, hence one module in the expected
    // question.
    auto *dialog = new BatchConfigDialog(ref.get(), {}, nullptr);
    qobject_cast<QLineEdit *>(parameters(dialog)->cellWidget(0, 2))->setText(text);
    // Leaves only the number field in the plan, so the question speaks of one item.
    parameters(dialog)->item(1, 0)->setCheckState(Qt::Unchecked);
    // The plan is built when the run starts; a refused value stops there with its message.
    NotifyRecorder recorder;
    button(dialog, "startButton")->click();
    // Exactly one of the two may appear: a good value leads to the question, a refused one to the
    // message and no question.
    const QStringList messages = recorder.texts("message"), questions = recorder.texts("question");
    if (accepted) {
        QCOMPARE(messages, QStringList());
        QCOMPARE(questions.size(), 1);
        QVERIFY(questions.first().startsWith(QStringLiteral("将向 1 个模块写入 1 项 CONFIG-DATA 参数")));
    } else {
        QCOMPARE(messages, QStringList{QStringLiteral("参数“滤波时间”的值必须位于 0～255。")});
        QCOMPARE(questions.size(), 0);
    }
    delete dialog;
}

// Goes through validateConfigValue() directly. Its limits come from the module, the item's width
// and its list of values, and the error text names the station, the parameter and the value.
void tst_BatchConfigDialog::speedCap()
{
    auto speed = module("#00003305", 3, 30);
    auto plain = module("#00003101", 4, 31);
    QList<BatchConfigItem> items = BatchConfigDialog::configItems(speed.get());
    const QList<BatchConfigItem> speeds = BatchConfigDialog::sameNameConfigItems(items, QStringLiteral("速度0"));
    QCOMPARE(speeds.size(), 1);
    QString error;
    QVERIFY(BatchConfigDialog::validateConfigValue(speed.get(), speeds.first(), 100, &error));
    // 100 passes and 101 is the first value refused.
    QVERIFY(!BatchConfigDialog::validateConfigValue(speed.get(), speeds.first(), 101, &error));
    QCOMPARE(error, QStringLiteral("站号 3 的参数“速度0”必须位于 0～100，当前值为 101。"));
    BatchConfigItem eightBits = BatchConfigDialog::sameNameConfigItems(BatchConfigDialog::configItems(plain.get()),
                                                                       QStringLiteral("滤波时间"))
                                    .first();
    QVERIFY(BatchConfigDialog::validateConfigValue(plain.get(), eightBits, 255, &error));
    // The renamed item belongs to a module without the cap, so 255 still passes: the name alone
    // doesn't bring the limit.
    eightBits.trimmedName = QStringLiteral("速度0"); // the cap belongs to the speed module only
    QVERIFY(BatchConfigDialog::validateConfigValue(plain.get(), eightBits, 255, &error));
    BatchConfigItem polarity = BatchConfigDialog::sameNameConfigItems(BatchConfigDialog::configItems(plain.get()),
                                                                      QStringLiteral("输入极性"))
                                   .first();
    QVERIFY(!polarity.enumMap.isEmpty());
    QVERIFY(BatchConfigDialog::validateConfigValue(plain.get(), polarity, quint32(polarity.enumMap.firstKey()), &error));
    // Widened so that the value fits the field and only the list of values can refuse it.
    polarity.bitLength = 32;
    // 2147483648 is one more than a signed 32-bit number can hold. The message has to show it as
    // entered, not as a negative number.
    QVERIFY(!BatchConfigDialog::validateConfigValue(plain.get(), polarity, 0x80000000u, &error));
    QCOMPARE(error, QStringLiteral("站号 4 的参数“输入极性”不支持枚举值 2147483648。"));
}

// Starts from one writable item and changes a single field at a time, so each refusal has one
// cause. The second half covers matching by name, where a name that isn't unique is never guessed
// at.
void tst_BatchConfigDialog::itemRules()
{
    BatchConfigItem a;
    a.name = " A ";
    a.trimmedName = "A";
    a.writableFlag = 1;
    a.style = 1;
    a.paramType = 7;
    a.bitLength = 8;
    QVERIFY(a.isWritable());
    for (int type : {4, 5, 6}) {
        BatchConfigItem b = a;
        b.paramType = type;
        QVERIFY(!b.isWritable());
    }
    BatchConfigItem label = a;
    label.style = 0;
    QVERIFY(!label.isWritable());
    BatchConfigItem wide = a;
    // One bit more than a 32-bit value can carry.
    wide.bitLength = 33;
    QVERIFY(!wide.isWritable());
    BatchConfigItem ro = a;
    ro.writableFlag = 0;
    // The reference has A twice: no name counts when writability is required.
    const QList<BatchConfigItem> reference{a, a};
    // Without the writability demand the doubled name counts once, not twice; with it the name is
    // ambiguous and counts zero.
    QCOMPARE(BatchConfigDialog::countSameNameParameters(reference, {a}, false), 1);
    QCOMPARE(BatchConfigDialog::countSameNameParameters(reference, {a}, true), 0);
    // A read-only counterpart is found by name but drops out once it has to be writable.
    QCOMPARE(BatchConfigDialog::countSameNameParameters({a}, {ro}, false), 1);
    QCOMPARE(BatchConfigDialog::countSameNameParameters({a}, {ro}, true), 0);
    // The result is an index into the target's items, or -1. The doubled name decides even though
    // only one of the two could be written, so the writable one isn't picked.
    QCOMPARE(BatchConfigDialog::matchTargetItem({ro, a}, a), -1); // two of that name
    QCOMPARE(BatchConfigDialog::matchTargetItem({label, a}, a), -1);
    BatchConfigItem other = a;
    other.trimmedName = "B";
    // Index 1, because the item named B comes first in the target's list.
    QCOMPARE(BatchConfigDialog::matchTargetItem({other, a}, a), 1);
    BatchConfigItem unnamed = a;
    unnamed.trimmedName.clear();
    // An empty name matches nothing, not even the same item, so unnamed entries are never paired
    // with each other.
    QCOMPARE(BatchConfigDialog::matchTargetItem({unnamed}, unnamed), -1);
    QVERIFY(BatchConfigDialog::sameNameConfigItems({unnamed}, QString()).isEmpty());
}

QTEST_MAIN(tst_BatchConfigDialog)
#include "tst_batchconfigdialog.moc"
