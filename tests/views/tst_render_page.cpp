// Pictures of the adapter page, module list and drawing tab, for both adapters of the sample bus.
#include "PageFixture.h"

#include "app/ShellDialogs.h"
#include "tools/batch/BatchConfigDialog.h"
#include "views/page/MainProductView.h"

#include <QDir>
#include <QStackedWidget>
#include <QTabWidget>
#include <QtTest>

using namespace PageTest;

class tst_RenderPage : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { loadLibrary(); }
    void sampleBus();
};

void tst_RenderPage::sampleBus()
{
    Bus bus;
    QVERIFY(bus.loadSampleBus());
    // The batch dialog below is drawn only for index 1, so with a single adapter that part would
    // be skipped without a failure.
    QCOMPARE(bus.sims.size(), 2);
    QVERIFY(bus.start());
    QVERIFY(QDir().mkpath(QStringLiteral(VOZAVUD_RENDER_DIR)));
    for (size_t i = 0; i < bus.adapters.size(); ++i) {
        RunningAdapter &r = *bus.adapters[i];
        QVERIFY(!r.list.isEmpty());
        MainProductView view;
        view.resize(1400, 860);
        SlaveMainWindow *page = view.getSlaveMainWindow();
        // Set before openBatchConfigDialog is called further down, as the page gets its batch
        // dialog through this factory.
        page->setBatchDialogFactory(&ShellDialogs::batchConfig);
        page->setIndex(int(i));
        fillPage(page, r);
        page->showAdapterInfo(r.adapter);
        view.getStackedWidget()->setCurrentIndex(1);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        auto *tabs = page->findChild<QTabWidget *>("tabWidget_2");
        for (int tab = 0; tab < 2; ++tab) {
            tabs->setCurrentIndex(tab);
            // fitInView scales to the viewport's present size, so it comes after the window is
            // exposed and the drawing tab is current.
            if (tab == 1)
                page->getGraphicsView()->fitInView(page->getGraphicsView()->scene()->itemsBoundingRect(),
                                                   Qt::KeepAspectRatio);
            QCoreApplication::processEvents();
            const QImage image = view.grab().toImage();
            QVERIFY(!image.isNull());
            // The view was resized to 1400 wide; the check leaves room for a platform that gives
            // it less.
            QVERIFY(image.width() >= 1000);
            // Adapters are numbered from 1 in the names: index 0 gives adapter_page_1_list.png,
            // then adapter_page_1_drawing.png.
            const QString name =
                QStringLiteral("%1/adapter_page_%2_%3.png").arg(VOZAVUD_RENDER_DIR).arg(i + 1).arg(tab ? "drawing" : "list");
            QVERIFY(image.save(name));
        }
        if (i == 1) {
            // The batch dialog of the second adapter, for its first DI module.
            Slave *reference = nullptr;
            // Once a match is found the null check keeps it, so the first fitting module in list
            // order wins; modules with station number 0 are passed over.
            for (Slave *s : qAsConst(r.list))
                if (!reference && s->moduleIdent() == QLatin1String("#00003101") && s->stationNumber() != 0)
                    reference = s;
            QVERIFY(reference);
            page->openBatchConfigDialog(reference);
            QWidget *dialog = page->batchDialog();
            QVERIFY(dialog);
            // Opening the dialog does not block this test, so it can be waited for, grabbed and
            // closed from here.
            QVERIFY(QTest::qWaitForWindowExposed(dialog));
            const QImage image = dialog->grab().toImage();
            QVERIFY(!image.isNull());
            QVERIFY(image.save(QStringLiteral(VOZAVUD_RENDER_DIR "/batch_config_dialog.png")));
            dialog->close();
        }
    }
}

QTEST_MAIN(tst_RenderPage)
#include "tst_render_page.moc"
