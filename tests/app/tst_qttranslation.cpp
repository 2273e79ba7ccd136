// Qt's own widgets speak the program's language once the start-up has installed Qt's translation:
// the standard buttons of every box and the labels of Qt's file dialog.
#include "app/QtTranslation.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

class tst_QtTranslation : public QObject
{
    Q_OBJECT
private slots:
    void standardWidgetsReadChinese()
    {
        // Built before the translation is installed, so it shows Qt's English source text and
        // proves that the Chinese below comes from the call.
        QDialogButtonBox before(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
        QCOMPARE(before.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("Cancel"));

        QVERIFY(installQtTranslation(qApp));

        QDialogButtonBox box(QDialogButtonBox::Yes | QDialogButtonBox::No | QDialogButtonBox::Ok
                             | QDialogButtonBox::Cancel | QDialogButtonBox::Close);
        QCOMPARE(box.button(QDialogButtonBox::Yes)->text(), QStringLiteral("是(&Y)"));
        QCOMPARE(box.button(QDialogButtonBox::No)->text(), QStringLiteral("否(&N)"));
        QCOMPARE(box.button(QDialogButtonBox::Ok)->text(), QStringLiteral("确定"));
        QCOMPARE(box.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("取消"));
        QCOMPARE(box.button(QDialogButtonBox::Close)->text(), QStringLiteral("关闭"));

        QFileDialog dialog;
        // The label looked up next exists only in the dialog Qt draws itself; a native one has no
        // such child.
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        auto *name = dialog.findChild<QLabel *>(QStringLiteral("fileNameLabel"));
        QVERIFY(name);
        // The untranslated label contains "name", so this catches a missing translation and prints
        // the text found.
        QVERIFY2(!name->text().contains(QStringLiteral("name"), Qt::CaseInsensitive), qPrintable(name->text()));
        QVERIFY(name->text().contains(QStringLiteral("文件")));
    }
};

// Widgets need a QApplication, which this macro creates before the test runs; it is also the qApp
// passed above.
QTEST_MAIN(tst_QtTranslation)
#include "tst_qttranslation.moc"
