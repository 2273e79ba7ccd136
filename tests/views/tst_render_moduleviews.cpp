/*
 * Puts widgets into chosen states by hand and saves PNG pictures of them, using modules and maps
 * from one loaded sample bus shared by the tests. Module lookups go from a station number or a
 * simulated description to the engine's object in that bus, so the bus must outlive the windows
 * that show it. Message dialogs are caught by the recorder's onExec hook, which takes the picture
 * and returns a result in place of the user.
 */
#include "ViewBus.h"

#include "widgets/dialogs/About.h"
#include "widgets/dialogs/Loading.h"
#include "widgets/dialogs/MessageBox.h"
#include "widgets/dialogs/Warning.h"
#include "views/card/SlaveItemView.h"
#include "views/fault/FaultView.h"
#include "views/iotest/IoTestWindows.h"
#include "views/iotest/SettingRegisterData.h"
#include "views/memorymap/MessageWidget.h"

#include <QDir>
#include <QTabWidget>
#include <QVBoxLayout>

// Draws each window of the module views and the common dialogs with modules of the sample bus,
// so they can be looked at without a display.
class tst_RenderModuleViews : public QObject
{
    Q_OBJECT

    std::unique_ptr<ViewBus> bus;
    QList<SimModule> modules;

    // Showing the widget and running its pending events first lets the layout settle before the
    // grab. The directory is created here on each call, since initTestCase does not create it.
    static void save(QWidget *w, const QString &name)
    {
        w->show();
        QCoreApplication::processEvents();
        const QPixmap picture = w->grab();
        QVERIFY2(!picture.isNull() && picture.width() > 0 && picture.height() > 0, qPrintable(name));
        QDir().mkpath(QStringLiteral(VOZAVUD_RENDER_DIR));
        QVERIFY(picture.save(QStringLiteral(VOZAVUD_RENDER_DIR "/%1.png").arg(name)));
    }

    Slave *module(int station)
    {
        for (const SimModule &m : modules)
            if (m.station == station)
                return bus->module(m);
        return nullptr;
    }

private slots:
    void initTestCase()
    {
        modules = ViewBus::sampleBus();
        // moduleCards needs rows 0 to 5 to reach each of its special states, hence six modules.
        QVERIFY(modules.size() >= 6);
        bus = std::make_unique<ViewBus>(modules);
        QVERIFY(bus->loaded);
        bus->stopPolling();
    }
    void cleanupTestCase()
    {
        // Windows closed with delete-on-close are still waiting for this event; sending it
        // destroys them while the bus they refer to exists.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        bus.reset();
    }

    void moduleCards()
    {
        QWidget list;
        auto *layout = new QVBoxLayout(&list);
        layout->setSpacing(2);
        int row = 0;
        for (const SimModule &m : qAsConst(modules)) {
            Slave *s = bus->module(m);
            QVERIFY(s);
            auto *card = new SlaveItemView(&list);
            card->setAdapter(bus->f.adapter);
            card->setSlave(0, s->stationNumber(), s->modelName(), s);
            // Rows 1 to 3 get changed status words, rows 4 and 5 a call on the card itself; the
            // other rows show the words as the module reports them.
            SlaveStatusWords w = s->statusWords();
            if (row == 1)
                w.setWord(3, 1); // a parameter fault
            if (row == 2) {
                w.setWord(5, 1); // a module fault
                w.setWord(2, 1);
            }
            if (row == 3)
                w.setWord(1, 0); // offline
            card->setSlaveStatus(w, 0);
            if (row == 4)
                card->setConfiguring(true);
            if (row == 5)
                card->onResetStateChanged(1);
            layout->addWidget(card);
            ++row;
        }
        // Thirty pixels a card and 20 spare: six modules give a height of 200.
        list.resize(983, row * 30 + 20);
        save(&list, "module-cards");
    }

    void ioTestWindows()
    {
        for (int station : {1, 3}) {
            // A guarded pointer, because the window deletes itself after close().
            QPointer<SettingRegisterData> w = IoTestWindows::open(bus->f.adapter, module(station));
            QVERIFY(w);
            w->onUpdateDataItem();
            save(w, QStringLiteral("io-test-station-%1").arg(station));
            w->close();
        }
    }

    void faultView()
    {
        FaultView view;
        SlaveStatusWords w;
        w.setWord(7, 1);
        w.setWord(10, 1);
        view.setFaults(w);
        view.setToolTip(QStringLiteral("从站故障：VZ-DI16"));
        save(&view, "fault-view");
    }

    void memoryMap()
    {
        MessageWidget w;
        w.resize(1014, 321);
        w.showSwapMemoryView(bus->f.adapter->ioOccupancyMap(), 0, 1);
        w.addMessage(0, "VUD-USB-A1", "加载从站模块完成");
        w.addMessage(1, "站号:2", "VOZAVUD通信,CRC校验错误！");
        w.addMessage(2, "站号:3", "参数可能已写入，但通信恢复失败，请重新读取设备配置确认!");
        w.addMessage(3, "站号:5", "修改从站配置成功!");
        save(&w, "memory-map-inputs");
        // The picture above takes whichever tab is current after the earlier calls. The next two
        // pick their tab by index, so a change in tab order would put other content under these
        // file names.
        w.findChild<QTabWidget *>("tabWidget")->setCurrentIndex(2);
        save(&w, "memory-map-outputs");
        w.findChild<QTabWidget *>("tabWidget")->setCurrentIndex(0);
        save(&w, "message-list");
        // This map leaves out the module of station 3, while the next call gets the complete map
        // together with that module.
        w.setCurrentMap(bus->f.adapter->ioOccupancyMapExcept(module(3)));
        w.showSlaveSwapMemory(bus->f.adapter->ioOccupancyMap(), 3, module(3));
        w.onShowCurrSwapMemoryView(0, 4, 16, PARAM_INPUT);
        save(&w, "memory-map-module");
    }

    void commonDialogs()
    {
        NotifyRecorder boxes;
        QString name;
        // The hook reads name by reference, so each block has to set it before showMessage.
        boxes.onExec = [&](QDialog *d) {
            save(d, name);
            return int(QDialog::Accepted);
        };
        {
            MessageBox box(nullptr, 10000);
            name = "message-box-success";
            box.showMessage(nullptr, "提示", "修改从站配置成功!", true, 210);
        }
        {
            MessageBox box(nullptr, 10000);
            name = "message-box-failure";
            box.showMessage(nullptr, "警告", "未收到有效的参数设置回执，执行结果未确认，请重新读取设备参数核对。",
                            false, 300);
        }
        {
            Warning warning;
            name = "warning";
            warning.showMessage(nullptr, "警告", "适配器 VUD-USB-A1 有未保存的配置，确定退出吗？", false, 210);
        }
        Loading loading;
        loading.startSlaveScan(12);
        loading.setLoadNumber();
        loading.setLoadNumber();
        save(&loading, "loading");
        loading.hideLading();
        About about;
        about.showVersion();
        save(&about, "about");
    }
};

QTEST_MAIN(tst_RenderModuleViews)
#include "tst_render_moduleviews.moc"
