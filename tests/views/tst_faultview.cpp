/*
 * Passes twelve status words to a FaultView and reads back the text and image of its six rows.
 * Words 7 to 12 decide the rows in order, zero meaning normal and any other value abnormal, while
 * words 1 to 6 change nothing.
 */
#include "views/fault/FaultView.h"

#include <QLabel>
#include <QtTest>

class tst_FaultView : public QObject
{
    Q_OBJECT
private slots:
    void rows_data()
    {
        QTest::addColumn<QList<int>>("words"); // words 1..12
        QTest::addColumn<QString>("states");   // one letter per row: n normal, a abnormal
        QTest::newRow("all clear") << QList<int>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0} << "nnnnnn";
        QTest::newRow("first and last") << QList<int>{0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 5} << "annnna";
        QTest::newRow("words 1 to 6 ignored") << QList<int>{1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0} << "nnnnnn";
        QTest::newRow("all set") << QList<int>{0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1} << "aaaaaa";
        // Word 9 is -1 and word 11 is 2, so rows 9 - 7 = 2 and 11 - 7 = 4 are abnormal, counted
        // from 0. The negative value shows that the check is for non-zero, not for positive.
        QTest::newRow("middle") << QList<int>{0, 0, 0, 0, 0, 0, 0, 0, -1, 0, 2, 0} << "nnanan";
    }
    void rows()
    {
        QFETCH(QList<int>, words);
        QFETCH(QString, states);
        SlaveStatusWords w;
        // The words count from 1, the list from 0.
        for (int i = 0; i < 12; ++i)
            w.setWord(i + 1, words[i]);
        FaultView view;
        view.setFaults(w);
        // Object names in the order of words 7 to 12. The image label of a row has the same name
        // with "Image" appended, so renaming one in the form breaks the lookup.
        const char *rows[] = {"mPower", "isolate", "show", "open", "config", "maintenance"};
        for (int r = 0; r < 6; ++r) {
            const bool abnormal = states[r] == QLatin1Char('a');
            QCOMPARE(view.findChild<QLabel *>(rows[r])->text(), abnormal ? QString("异常") : QString("正常"));
            QCOMPARE(view.findChild<QLabel *>(QByteArray(rows[r]) + "Image")->styleSheet(),
                     abnormal ? QString("image: url(:/image/abnormal.png);")
                              : QString("image: url(:/image/online.png);"));
        }
    }
    void form()
    {
        FaultView view;
        QCOMPARE(view.windowTitle(), QString("从站故障"));
        QCOMPARE(view.size(), QSize(290, 178));
        QCOMPARE(view.windowModality(), Qt::ApplicationModal);
        QVERIFY(!(view.windowFlags() & Qt::WindowMaximizeButtonHint));
        QCOMPARE(view.findChild<QLabel *>("label_16")->text(), QString("拓展故障码1："));
    }
};

QTEST_MAIN(tst_FaultView)
#include "tst_faultview.moc"
