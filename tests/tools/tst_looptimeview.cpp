/*
 * Checks how LoopTimeView turns a bit count, given as text, into a cycle time with at most one
 * decimal. The expected values are a base plus a fixed step per whole byte, with four bytes as the
 * least. The two coefficients are public fields, which a test sets before it asks for a result.
 * The form holds two independent groups of input, button and result label, which setBitCounts()
 * fills together.
 */
#include "tools/looptime/LoopTimeView.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

// Cycle-time estimate from the used bit count, for both coefficient sets; counts it cannot read
// get no result instead of a made-up one.
class tst_LoopTimeView : public QObject
{
    Q_OBJECT
private slots:
    void cycle_data();
    void cycle();
    void bitCountsFillBothGroups();
    void buttonsRecompute();
    void formIsFixed();
};

void tst_LoopTimeView::cycle_data()
{
    QTest::addColumn<QString>("bits");
    QTest::addColumn<QString>("standard");
    QTest::addColumn<QString>("hVariant");
    // The standard column fits 3.2 + 0.6 x bytes, where bytes is bits / 8 rounded down and at
    // least 4: 39 bits count as 4 and give 5.6, 40 bits give 6.2, 100 bits count as 12 and give
    // 10.4. The other column fits 1.5 + 0.3 x bytes.
    QTest::newRow("empty") << "" << "5.6" << "2.7";
    QTest::newRow("0") << "0" << "5.6" << "2.7";
    QTest::newRow("32") << "32" << "5.6" << "2.7";
    QTest::newRow("39") << "39" << "5.6" << "2.7";
    QTest::newRow("40") << "40" << "6.2" << "3";
    QTest::newRow("100") << "100" << "10.4" << "5.1";
    QTest::newRow("512") << "512" << "41.6" << "20.7";
    QTest::newRow("1024") << "1024" << "80" << "39.9";
    QTest::newRow("65535") << "65535" << "4917.8" << "2458.8";
    // 65535, the largest value of 16 bits, is the last count that gets a time; from here on the
    // answer is a dash.
    QTest::newRow("65536") << "65536" << "—" << "—";
    QTest::newRow("4294967295") << "4294967295" << "—" << "—";
    QTest::newRow("2147483648") << "2147483648" << "—" << "—";
    QTest::newRow("minus") << "-8" << "—" << "—";
    QTest::newRow("letters after digits") << "12ab" << "—" << "—";
    QTest::newRow("words") << "abc" << "—" << "—";
}

void tst_LoopTimeView::cycle()
{
    QFETCH(QString, bits);
    LoopTimeView view;
    // QTEST compares with the named column of the current row, so one row serves both coefficient
    // sets.
    QTEST(view.cycleText(bits), "standard");
    view.baseTime = 1.2f;
    view.perByteTime = 0.15f;
    QTEST(view.cycleText(bits), "hVariant");
}

void tst_LoopTimeView::bitCountsFillBothGroups()
{
    LoopTimeView view;
    // One number carries both counts: the upper 16 bits go to the first group, the lower 16 to the
    // second.
    view.setBitCounts((100u << 16) | 512u);
    QCOMPARE(view.findChild<QLineEdit *>("lineEdit")->text(), QStringLiteral("100"));
    QCOMPARE(view.findChild<QLineEdit *>("lineEdit_2")->text(), QStringLiteral("512"));
    QCOMPARE(view.findChild<QLabel *>("value1")->text(), QStringLiteral("10.4"));
    QCOMPARE(view.findChild<QLabel *>("value2")->text(), QStringLiteral("41.6"));

    // An adapter of the "-H" kind with no modules.
    LoopTimeView h;
    h.baseTime = 1.2f;
    h.perByteTime = 0.15f;
    h.setBitCounts(0);
    QCOMPARE(h.findChild<QLabel *>("value1")->text(), QStringLiteral("2.7"));
    QCOMPARE(h.findChild<QLabel *>("value2")->text(), QStringLiteral("2.7"));
}

void tst_LoopTimeView::buttonsRecompute()
{
    LoopTimeView view;
    view.setBitCounts(0);
    view.findChild<QLineEdit *>("lineEdit")->setText("40");
    view.findChild<QLineEdit *>("lineEdit_2")->setText("x");
    // New text alone changes no result: 5.6 still belongs to the count 0 until the button is
    // clicked.
    QCOMPARE(view.findChild<QLabel *>("value1")->text(), QStringLiteral("5.6"));
    view.findChild<QPushButton *>("pushButton")->click();
    view.findChild<QPushButton *>("pushButton_2")->click();
    QCOMPARE(view.findChild<QLabel *>("value1")->text(), QStringLiteral("6.2"));
    QCOMPARE(view.findChild<QLabel *>("value2")->text(), QStringLiteral("—"));
}

void tst_LoopTimeView::formIsFixed()
{
    LoopTimeView view;
    QCOMPARE(view.size(), QSize(271, 182));
    QCOMPARE(view.minimumSize(), view.maximumSize());
    QVERIFY(view.windowTitle().isEmpty());
    QVERIFY(!(view.windowFlags() & Qt::WindowMaximizeButtonHint));
    QCOMPARE(view.windowModality(), Qt::ApplicationModal);
}

QTEST_MAIN(tst_LoopTimeView)
#include "tst_looptimeview.moc"
