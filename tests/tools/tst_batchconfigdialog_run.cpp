// The batch run: one write per module by UUID, the reports, a module that never answers, a stop
// in the middle, and the summary.
#include "../adapter/BusFixture.h"
#include "BatchFixture.h"
#include "tests/support/NotifyRecorder.h"

#include <QCloseEvent>
#include <QProgressBar>
#include <QtTest>

using namespace BatchTest;

namespace {
// Plays the adapter for the modules: records each write and answers it from the event loop, as the
// engine's queued report would, unless the module is told to stay silent.
struct Responder
{
    struct Write
    {
        Slave *module;
        RIDURURA image;
        qulonglong id;
    };
    QList<Write> writes;
    QSet<Slave *> silent;
    QSet<Slave *> held; // answered by the test
    bool uncertain = false;

    void attach(Slave *s)
    {
        QObject::connect(s, &Slave::sigSetUUIDConfig, s, [this, s](RIDURURA image, qulonglong id, QByteArray uuid) {
            writes.append({s, image, id});
            if (silent.contains(s) || held.contains(s))
                return;
            QTimer::singleShot(0, s, [s, id, uuid, this] { s->finishParamChange(id, uuid, true, uncertain, QString()); });
        });
    }
};
} // namespace

class tst_BatchConfigDialogRun : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { loadLibrary(); }
    void init();
    void cleanup();
    void runWritesEachModuleOnce();
    void moduleThatDoesNotAnswer();
    void stopInTheMiddle();
    void reportsThatDoNotMatchAreIgnored();
    void noAtTheQuestionSendsNothing();
    void engineRefusalsNameTheirReason();

private:
    void start();
    std::unique_ptr<Slave> a, b, c;
    BatchConfigDialog *dialog = nullptr;
    std::unique_ptr<NotifyRecorder> notes;
    Responder responder;
};

void tst_BatchConfigDialogRun::init()
{
    a = module("#00003101", 1, 1);
    b = module("#00003101", 2, 2);
    c = module("#00003101", 3, 3);
    responder = Responder();
    for (Slave *s : {a.get(), b.get(), c.get()})
        responder.attach(s);
    notes = std::make_unique<NotifyRecorder>();
    dialog = new BatchConfigDialog(a.get(), {a.get(), b.get(), c.get()}, nullptr);
    dialog->setRequestTimeout(150);
    qobject_cast<QLineEdit *>(parameters(dialog)->cellWidget(0, 2))->setText("9");
}

void tst_BatchConfigDialogRun::cleanup()
{
    delete dialog;
    dialog = nullptr;
    notes.reset();
    a.reset();
    b.reset();
    c.reset();
}

void tst_BatchConfigDialogRun::start()
{
    notes->questionAnswers.enqueue(QMessageBox::Yes);
    button(dialog, "startButton")->click();
}

void tst_BatchConfigDialogRun::runWritesEachModuleOnce()
{
    responder.held.insert(b.get());
    start();
    QCOMPARE(notes->texts("question"),
             QStringList{QStringLiteral("将向 3 个模块写入 6 项 CONFIG-DATA 参数，各模块仅写入自身同名参数。\n跳过 0 "
                                        "个无适用参数的模块。\n下发期间请保持总线连接，是否继续？")});
    QVERIFY(dialog->isRunning());
    QCOMPARE(button(dialog, "startButton")->text(), QStringLiteral("下发中..."));
    QCOMPARE(button(dialog, "cancelButton")->text(), QStringLiteral("停止后续"));
    QTRY_COMPARE(responder.writes.size(), 2);
    QCOMPARE(column(targets(dialog), 5), (QStringList{"成功：2 项，跳过 0 项", "下发中...", "等待中"}));

    // Closing while running is refused and asks for a stop, so answer b and see c cancelled.
    QCloseEvent close;
    QCoreApplication::sendEvent(dialog, &close);
    QVERIFY(!close.isAccepted());
    QCOMPARE(label(dialog, "summaryLabel"), QStringLiteral("正在停止批量任务，当前设备完成后不再下发后续模块。"));
    const Responder::Write w = responder.writes.at(1);
    b->finishParamChange(w.id, b->uuid(), true, false, QString());
    QTRY_VERIFY(!dialog->isRunning());
    QCOMPARE(column(targets(dialog), 5), (QStringList{"成功：2 项，跳过 0 项", "成功：2 项，跳过 0 项", "已取消"}));

    // The images: both station bytes the current station, the chosen values at their bits, the
    // rest as the module has it.
    for (const Responder::Write &write : qAsConst(responder.writes)) {
        const QByteArray current = write.module->configImage(false);
        QCOMPARE(write.image.bytes[0], quint8(write.module->stationNumber()));
        QCOMPARE(write.image.bytes[1], quint8(write.module->stationNumber()));
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(write.image.bytes) + 2, 4), current.mid(2, 4));
        QCOMPARE(write.image.bytes[6], quint8(9)); // 滤波时间, bits 0..7
        QCOMPARE(write.image.bytes[7] & 0x01, 0); // 输入极性 at bit 8, left at its value 0
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(write.image.bytes) + 8, 14), current.mid(8, 14));
    }
    // Ids carry the batch marker in the top bits and count from 1.
    QCOMPARE(responder.writes.at(0).id, (quint64(1) << 62) + 1);
    QCOMPARE(responder.writes.at(1).id, (quint64(1) << 62) + 2);
    QCOMPARE(button(dialog, "startButton")->text(), QStringLiteral("重新下发"));
    QCOMPARE(button(dialog, "cancelButton")->text(), QStringLiteral("关闭"));
}

void tst_BatchConfigDialogRun::moduleThatDoesNotAnswer()
{
    responder.silent.insert(b.get());
    start();
    QTRY_VERIFY_WITH_TIMEOUT(!dialog->isRunning(), 3000);
    QCOMPARE(responder.writes.size(), 2); // c is never written
    QCOMPARE(column(targets(dialog), 5), (QStringList{"成功：2 项，跳过 0 项", "结果不确定：等待超时", "已取消"}));
    QCOMPARE(label(dialog, "summaryLabel"),
             QStringLiteral("批量任务已停止：成功 1，失败 0，结果不确定 1，未执行 1，跳过 0 个无适用参数的模块。"));
    QCOMPARE(label(dialog, "progressLabel"), QStringLiteral("下发进度 2/3"));
    // A report that arrives after the time-out no longer counts.
    b->finishParamChange(responder.writes.at(1).id, b->uuid(), true, false, QString());
    QTest::qWait(20);
    QCOMPARE(targets(dialog)->item(1, 5)->text(), QStringLiteral("结果不确定：等待超时"));
}

void tst_BatchConfigDialogRun::stopInTheMiddle()
{
    responder.held.insert(a.get());
    start();
    QTRY_COMPARE(responder.writes.size(), 1);
    button(dialog, "cancelButton")->click();
    QVERIFY(!button(dialog, "cancelButton")->isEnabled());
    QVERIFY(dialog->isRunning()); // the module in flight is awaited
    a->finishParamChange(responder.writes.at(0).id, a->uuid(), false, false, QStringLiteral("模块拒绝"));
    QTRY_VERIFY(!dialog->isRunning());
    QCOMPARE(responder.writes.size(), 1);
    QCOMPARE(column(targets(dialog), 5), (QStringList{"失败：模块拒绝", "已取消", "已取消"}));
    QCOMPARE(label(dialog, "summaryLabel"),
             QStringLiteral("批量任务已停止：成功 0，失败 1，结果不确定 0，未执行 2，跳过 0 个无适用参数的模块。"));
    QCOMPARE(dialog->findChild<QProgressBar *>("progressBar")->value(), 1);
}

void tst_BatchConfigDialogRun::reportsThatDoNotMatchAreIgnored()
{
    responder.held.insert(a.get());
    responder.uncertain = true; // b answers "success and uncertain": counted as uncertain
    start();
    QTRY_COMPARE(responder.writes.size(), 1);
    c->paramBusyToken()->storeRelease(1); // c becomes busy after the plan: its turn fails
    const qulonglong id = responder.writes.at(0).id;
    a->finishParamChange(id + 1, a->uuid(), true, false, QString()); // another id
    a->finishParamChange(id, b->uuid(), true, false, QString());     // another module
    QTest::qWait(20);
    QCOMPARE(targets(dialog)->item(0, 5)->text(), QStringLiteral("下发中..."));
    a->finishParamChange(id, a->uuid(), true, false, QString());
    QTRY_VERIFY(!dialog->isRunning());
    QCOMPARE(column(targets(dialog), 5), (QStringList{"成功：2 项，跳过 0 项", "结果不确定", "失败：设备状态已变化"}));
    QCOMPARE(label(dialog, "summaryLabel"),
             QStringLiteral("批量任务完成：成功 1，失败 1，结果不确定 1，跳过 0 个无适用参数的模块。"));
    c->paramBusyToken()->storeRelease(0);
}

void tst_BatchConfigDialogRun::noAtTheQuestionSendsNothing()
{
    notes->questionAnswers.enqueue(QMessageBox::No);
    button(dialog, "startButton")->click();
    QTest::qWait(20);
    QVERIFY(responder.writes.isEmpty());
    QCOMPARE(column(targets(dialog), 5), (QStringList{"未开始", "未开始", "未开始"}));
    QVERIFY(!dialog->isRunning());
}

void tst_BatchConfigDialogRun::engineRefusalsNameTheirReason()
{
    // Stations 1 and 2 read with overlapping input areas: the engine refuses to write either.
    AdapterFixture<Adapter> f;
    const QList<SimModule> bus{busModule(1, CodeDI16, 1, area(0, 16)), busModule(2, CodeDI16, 2, area(8, 16)),
                               busModule(3, CodeDI16, 3, area(32, 16))};
    QVERIFY(loadBus(f, bus));
    QList<Slave *> modules;
    for (const SimModule &m : bus)
        modules << f.adapter->findSlaveByUuid(m.uuid);
    BatchConfigDialog run(modules.first(), modules, nullptr);
    qobject_cast<QLineEdit *>(parameters(&run)->cellWidget(0, 2))->setText("9");
    const int framesBefore = f.sim->framesReceived().size();
    notes->questionAnswers.enqueue(QMessageBox::Yes);
    button(&run, "startButton")->click();
    QTRY_VERIFY_WITH_TIMEOUT(!run.isRunning(), 10000);
    QCOMPARE(column(targets(&run), 5),
             (QStringList{"失败：输入量地址冲突!", "失败：输入量地址冲突!", "成功：2 项，跳过 0 项"}));
    // Only the module that fits was written.
    const QList<QByteArray> writes = framesWith(*f.sim, 0x47, framesBefore);
    QCOMPARE(writes.size(), 1);
    QCOMPARE(writes.first().mid(6, 12), bus.at(2).uuid);
}

QTEST_MAIN(tst_BatchConfigDialogRun)
#include "tst_batchconfigdialog_run.moc"
