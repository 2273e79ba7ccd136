/*
 * Pushes one set of default values to adapters through UserDefaultApplyController and follows each
 * push by its finished signal, the recorded message boxes and the adapters' task counters. The
 * model and values are built once, after the library is loaded, and shared by the tests. Simple
 * adapters have their answers emitted by hand or are destroyed while waiting; the last test runs
 * the whole exchange on a simulated bus. A controller that has finished deletes itself later from
 * the event loop, so the tests create it with new and watch it through signals or a guarded
 * pointer.
 */
#include "tests/adapter/BatchHarness.h"
#include "ToolsFixture.h"

#include "tools/defaults/DefaultParameterDialog.h"
#include "tools/defaults/UserDefaultApplyController.h"

#include <QSignalSpy>
#include <QWidget>
#include <QtTest>

// Saved defaults pushed to every adapter: one task each, answers matched by batch, adapters that
// vanish, and one closing report for everything that did not complete.
namespace {

// The same ident as the 0x3201 modules placed on the simulated bus in the last test.
const QString AnalogIdent = QStringLiteral("#00003201");

// The model as the editor offers it for the shipped analog input module.
UserDefaultStore::Model editorModel()
{
    // The dialog is built but not shown; it serves to produce the model entries. If the ident is
    // not found, the result is an empty model, which initTestCase rejects.
    DefaultParameterDialog editor(DeviceXmlLodaing::instance()->libraries(), nullptr, QString());
    for (const auto &entry : editor.modelEntries())
        if (entry.model.moduleIdent == AnalogIdent)
            return entry.model;
    return {};
}

// Channel 0 range 3 and filter 20, the rest at the description defaults.
UserDefaultStore::Values analogValues(const UserDefaultStore::Model &model)
{
    UserDefaultStore::Values values;
    // Each parameter of the model gets a value, since a push with a missing one is refused. Bit
    // offset 0 gets 3, offset 16 gets 20, and other offsets keep their default.
    for (auto it = model.parameters.cbegin(); it != model.parameters.cend(); ++it)
        values.insert(it.key(), it->bitOffset == 0 ? 3u : it->bitOffset == 16 ? 20u : it->xmlDefault);
    return values;
}

// An adapter that refuses every command, as one does while it closes.
class ClosingAdapter : public Adapter
{
public:
    // Sets the flag alone, so the adapter refuses work while the object itself stays alive for the
    // test to inspect.
    void markClosing() { m_closing = 1; }
    int externalTasks() const { return m_externalTaskCount; }
};

// Makes the task counter readable. It goes up when a push is handed over and comes down once the
// task has run or been dropped.
class CountingAdapter : public Adapter
{
public:
    int externalTasks() const { return m_externalTaskCount; }
};

class BusAdapter : public BatchAdapter
{
public:
    int externalTasks() const { return m_externalTaskCount; }
};

// Closes the second adapter while the first one's backend, which serves both, is still current.
struct CloseInOrder
{
    AdapterFixture<BusAdapter> &first;
    AdapterFixture<BusAdapter> &second;
    // Declared after both fixtures, this object is destroyed before them, so its order applies and
    // not the fixtures' own. The guard is tested first because the adapter may already be gone.
    ~CloseInOrder()
    {
        if (second.guard)
            second.adapter->requestDelete();
        // Waits up to 10 seconds for the second adapter's thread to end; the first fixture must
        // not close while that thread may still use its backend.
        if (second.thread)
            second.thread->wait(10000);
        first.close();
    }
};

} // namespace

class tst_UserDefaultApplyController : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void noAdapters();
    void completePushIsConfirmed();
    void patchFailureQueuesNothing();
    void refusedTask();
    void answersMatchedByBatch();
    void adapterClosedWhileWaiting();
    void discardedTaskLowersCounter();
    void twoAdaptersOneModuleOffline();

private:
    QString previous;
    UserDefaultStore::Model model;
    UserDefaultStore::Values values;
};

void tst_UserDefaultApplyController::initTestCase()
{
    previous = QDir::currentPath();
    loadShippedLibrary();
    model = editorModel();
    // Stops the run if the shipped library has no such module; the later tests would have nothing
    // to push.
    QVERIFY(!model.parameters.isEmpty());
    values = analogValues(model);
}

void tst_UserDefaultApplyController::cleanupTestCase()
{
    QDir::setCurrent(previous);
}

void tst_UserDefaultApplyController::init()
{
    // Carries out pending deleteLater calls, so controllers that finished in the previous test are
    // gone before this one starts.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void tst_UserDefaultApplyController::noAdapters()
{
    ToolsTest::Notifier notes;
    auto *c = new UserDefaultApplyController();
    QPointer<UserDefaultApplyController> guard(c);
    QSignalSpy finished(c, &UserDefaultApplyController::finished);
    // A null entry is skipped, so this list counts as having no adapter at all. The spy has to
    // exist before the call because finished is emitted inside it.
    c->start(model, values, {nullptr});
    QCOMPARE(finished.count(), 1); // before start returned
    // The save is confirmed: nothing else tells the user it happened.
    QCOMPARE(notes.texts(), QStringList{"默认参数已保存。"});
    QCOMPARE(notes.calls[0].title, QStringLiteral("提示"));
    QCOMPARE(notes.boxIcons, QList<QMessageBox::Icon>{QMessageBox::Information});
    // Deletion is posted to the event loop, so the guard clears a little after finished.
    QTRY_VERIFY(!guard);
}

void tst_UserDefaultApplyController::completePushIsConfirmed()
{
    ToolsTest::Notifier notes;
    auto adapter = std::make_unique<CountingAdapter>();
    auto *c = new UserDefaultApplyController();
    QSignalSpy finished(c, &UserDefaultApplyController::finished);
    c->start(model, values, {adapter.get()});
    QCOMPARE(notes.calls.size(), 0); // not before the adapter answered
    // The answer is emitted by hand before the event loop turns, so the adapter's queued task has
    // not run. The controller handles it at once, as the next check shows.
    emit adapter->sigUserDefaultsApplied(c->id(), 2, {});
    QCOMPARE(finished.count(), 1);
    QCOMPARE(notes.texts(), QStringList{"默认参数已保存，并已同步到已连接的设备。"});
    QCOMPARE(notes.boxIcons, QList<QMessageBox::Icon>{QMessageBox::Information});
    adapter.reset();
}

void tst_UserDefaultApplyController::patchFailureQueuesNothing()
{
    ToolsTest::Notifier notes;
    CountingAdapter adapter;
    auto *c = new UserDefaultApplyController();
    QSignalSpy finished(c, &UserDefaultApplyController::finished);
    UserDefaultStore::Values missing = values;
    // One key short is enough for the patch to fail. That happens before an adapter is involved,
    // so neither the counter nor the command queue moves.
    missing.erase(missing.begin());
    c->start(model, missing, {&adapter});
    QCOMPARE(finished.count(), 1);
    QCOMPARE(adapter.externalTasks(), 0);
    QCOMPARE(adapter.pendingCommandCount(), 0);
    QCOMPARE(notes.texts(), QStringList{"默认参数已保存到本地，但设备同步未全部完成：\n用户默认参数不完整。"});
}

void tst_UserDefaultApplyController::refusedTask()
{
    ToolsTest::Notifier notes;
    ClosingAdapter adapter;
    // Closing before start means the task is refused when it is handed over, so the push ends
    // inside start. discardedTaskLowersCounter covers closing afterwards.
    adapter.markClosing();
    QWidget owner;
    auto *c = new UserDefaultApplyController(&owner);
    QSignalSpy finished(c, &UserDefaultApplyController::finished);
    c->start(model, values, {&adapter});
    QCOMPARE(finished.count(), 1);
    QCOMPARE(adapter.externalTasks(), 0);
    QCOMPARE(notes.texts(), QStringList{"默认参数已保存到本地，但设备同步未全部完成：\n无法提交适配器默认参数同步任务。"});
}

void tst_UserDefaultApplyController::answersMatchedByBatch()
{
    ToolsTest::Notifier notes;
    auto adapter = std::make_unique<CountingAdapter>();
    auto *first = new UserDefaultApplyController();
    auto *c = new UserDefaultApplyController();
    // Ids count up by one per controller, which lets an answer be matched to its push.
    QCOMPARE(c->id(), first->id() + 1);
    delete first;
    QSignalSpy finished(c, &UserDefaultApplyController::finished);
    // The same adapter twice: one task.
    c->start(model, values, {adapter.get(), adapter.get()});
    QCOMPARE(adapter->pendingCommandCount(), 1);
    QCOMPARE(adapter->externalTasks(), 1);
    QCOMPARE(c->pendingCount(), 1);
    // The answer carries the id of another push, so it neither finishes this one nor adds its text
    // to the report.
    emit adapter->sigUserDefaultsApplied(c->id() + 100, 0, {"Tab1: other push"});
    QCOMPARE(finished.count(), 0);
    emit adapter->sigUserDefaultsApplied(c->id(), 1, {"Tab1: UUID A 未完成下发或回读确认。"});
    QCOMPARE(finished.count(), 1);
    // A second answer with the right id comes after the end and leaves the single report
    // unchanged.
    emit adapter->sigUserDefaultsApplied(c->id(), 0, {"Tab1: again"});
    QCOMPARE(notes.texts(), QStringList{"默认参数已保存到本地，但设备同步未全部完成：\nTab1: UUID A 未完成下发或回读确认。"});
    // The adapter's queued task never ran; it goes with the adapter.
    adapter.reset();
}

void tst_UserDefaultApplyController::adapterClosedWhileWaiting()
{
    ToolsTest::Notifier notes;
    auto *adapter = new Adapter();
    auto *c = new UserDefaultApplyController();
    QSignalSpy finished(c, &UserDefaultApplyController::finished);
    c->start(model, values, {adapter});
    // The adapter's end counts as its answer; without that the controller would wait forever.
    delete adapter; // before its queued task could run
    QTRY_COMPARE(finished.count(), 1);
    QCOMPARE(notes.texts(), QStringList{"默认参数已保存到本地，但设备同步未全部完成：\n适配器已关闭，设备同步未完成。"});
}

void tst_UserDefaultApplyController::discardedTaskLowersCounter()
{
    ToolsTest::Notifier notes;
    auto *adapter = new ClosingAdapter();
    auto *c = new UserDefaultApplyController();
    QSignalSpy finished(c, &UserDefaultApplyController::finished);
    c->start(model, values, {adapter});
    // The counter rises as soon as the task is handed over, before the event loop has delivered it
    // to the adapter's queue.
    QCOMPARE(adapter->externalTasks(), 1);
    // The adapter starts closing before the task reaches its queue: the task is dropped unrun.
    adapter->markClosing();
    QTRY_COMPARE(adapter->pendingCommandCount(), 0);
    QCOMPARE(adapter->externalTasks(), 0);
    // Dropping the task lowers the counter but sends no answer, so the push ends only when the
    // adapter is destroyed.
    QCOMPARE(finished.count(), 0); // still waiting for an answer or the adapter's end
    delete adapter;
    QTRY_COMPARE(finished.count(), 1);
    QCOMPARE(notes.texts(), QStringList{"默认参数已保存到本地，但设备同步未全部完成：\n适配器已关闭，设备同步未完成。"});
}

void tst_UserDefaultApplyController::twoAdaptersOneModuleOffline()
{
    ToolsTest::Notifier notes;
    AdapterFixture<BusAdapter> a(QStringLiteral("VZ-APPLY-A"));
    AdapterFixture<BusAdapter> b(QStringLiteral("VZ-APPLY-B"));
    CloseInOrder closing{a, b};
    // Both adapters on one simulated USB bus.
    a.backend.addDevice(b.sim);
    // Set after both fixtures exist, because one backend has to serve both adapters from here on.
    HidBackend::setCurrent(&a.backend);
    a.sim->setModules({busModule(0, 0x3201, 1), busModule(0, 0x3201, 2), busModule(4, 0x3101, 5, area(0, 16))});
    b.sim->setModules({busModule(0, 0x3201, 3), busModule(0, 0x3201, 4)});
    QVERIFY(openLoaded(a, QStringLiteral("TabA")));
    QVERIFY(openLoaded(b, QStringLiteral("TabB")));
    // Module 4 leaves the bus just before its write reaches it.
    scriptWrite(b.link, 2, USB_Success, [&] { b.sim->removeModule(busUuid(4)); });

    QByteArray patch, mask;
    // Built from the same model and values as the push, to give the exact bytes each matching
    // module should hold afterwards.
    QVERIFY(UserDefaultStore::buildPatch(model, values, &patch, &mask, nullptr));
    QWidget owner;
    auto *c = new UserDefaultApplyController(&owner);
    QPointer<UserDefaultApplyController> guard(c);
    QSignalSpy finished(c, &UserDefaultApplyController::finished);
    c->start(model, values, {a.adapter, b.adapter});
    QCOMPARE(finished.count(), 0);
    QCOMPARE(a.adapter->externalTasks(), 1);
    // The push finishes once both adapters have answered. The longer limit leaves room for the
    // complete exchange with the modules.
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 15000);
    QTRY_VERIFY(!guard);

    QCOMPARE(notes.calls.size(), 1);
    QCOMPARE(notes.calls[0].title, QStringLiteral("警告"));
    // Just the module that left is named, under its adapter's tab name; the three that took the
    // values are not mentioned.
    QCOMPARE(notes.calls[0].text, QStringLiteral("默认参数已保存到本地，但设备同步未全部完成：\nTabB: UUID %1 未完成下发或回读确认。")
                                      .arg(uuidText(busUuid(4))));
    const QList<SimModule> onA = a.sim->modules();
    QCOMPARE(onA[0].params.toHex(), patch.toHex());
    QCOMPARE(onA[1].params.toHex(), patch.toHex());
    QCOMPARE(onA[2].params, QByteArray(16, '\0')); // another model
    // With module 4 gone, index 0 on this bus is the module with serial 3. Its neighbour's failure
    // did not stop its own write.
    QCOMPARE(b.sim->modules()[0].params.toHex(), patch.toHex());
    // The counters may fall shortly after finished is emitted, so they are polled.
    QTRY_COMPARE(a.adapter->externalTasks(), 0);
    QTRY_COMPARE(b.adapter->externalTasks(), 0);
}

QTEST_MAIN(tst_UserDefaultApplyController)
#include "tst_userdefaultapplycontroller.moc"
