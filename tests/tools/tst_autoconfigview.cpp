#include "tools/autoconfig/AutoConfigView.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

// Address totals against the 512 bits per direction, and the confirmation.
class tst_AutoConfigView : public QObject
{
    Q_OBJECT
private slots:
    void totals_data();
    void totals();
    void confirmAndCancel();
};

void tst_AutoConfigView::totals_data()
{
    QTest::addColumn<int>("input");
    QTest::addColumn<int>("output");
    QTest::addColumn<QString>("warning");
    QTest::newRow("both fit") << 512 << 512 << "";
    QTest::newRow("nothing") << 0 << 0 << "";
    QTest::newRow("output over") << 512 << 600 << "警告:输出超限";
    QTest::newRow("input over") << 600 << 512 << "警告:输入超限";
    QTest::newRow("both over") << 513 << 513 << "警告:输入(出)超限";
    QTest::newRow("largest totals") << 65535 << 0 << "警告:输入超限";
}

void tst_AutoConfigView::totals()
{
    QFETCH(int, input);
    QFETCH(int, output);
    AutoConfigView view;
    view.setCapacities(quint16(input), quint16(output));
    QCOMPARE(view.findChild<QLineEdit *>("lineEdit")->text(), QString::number(input));
    QCOMPARE(view.findChild<QLineEdit *>("lineEdit_2")->text(), QString::number(output));
    QVERIFY(!view.findChild<QLineEdit *>("lineEdit")->isEnabled());
    QTEST(view.findChild<QLabel *>("label_3")->text(), "warning");
}

void tst_AutoConfigView::confirmAndCancel()
{
    AutoConfigView view;
    QSignalSpy confirmed(&view, &AutoConfigView::sigAutoConfigAdd);
    view.setCapacities(600, 0);
    view.show();
    view.findChild<QPushButton *>("pushButton_2")->click();
    QCOMPARE(confirmed.count(), 0);
    QVERIFY(!view.isVisible());
    view.show();
    // The warning does not block the assignment.
    view.findChild<QPushButton *>("pushButton")->click();
    QCOMPARE(confirmed.count(), 1);
    QVERIFY(!view.isVisible());
    QCOMPARE(view.windowTitle(), QStringLiteral("自动分配地址"));
}

QTEST_MAIN(tst_AutoConfigView)
#include "tst_autoconfigview.moc"
