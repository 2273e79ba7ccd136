/*
 * Runs the firmware upgrade worker in its own thread against a simulated adapter and checks the
 * signals it emits, the commands the device receives and the blocks it ends up holding. A test
 * programs m_device, makeWorker() configures the worker and connects it to the Recorder, and
 * sigUpdate starts it. The test then waits for the worker's thread object to disappear and
 * compares what the recorder and the device noted. The worker reaches the device through the
 * current HidBackend, which init() sets before a worker is made. After each test cleanup() also
 * checks that no handle and no runtime reference is left, whichever way the upgrade ended.
 */
#include "UpgradeFixture.h"
#include "diagnostics/CrashReport.h"
#include "comm/UsbGlobal.h"
#include "sim/SimHidBackend.h"
#include "sim/SimUpgradeDevice.h"
#include "upgrade/core/UpdateManege.h"
#include "upgrade/core/UpgradePackage.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QThread>
#include <QtTest>

#include <memory>

using Answer = SimUpgradeDevice::Answer;
// Needed for the table columns of type Answer; it has to stand at global scope, before the unnamed
// namespace opens.
Q_DECLARE_METATYPE(Answer)

namespace {
using namespace UpgradeFixture;
// Mac, Name and Row are given to the worker by makeWorker() and must come back unchanged in its
// signals, which the Recorder checks.
const QString Mac = Serial;
const QString Name = QStringLiteral("VUD-1");
constexpr int Row = 3;
// Must equal the first block address the simulated device hands out when a test sets none.
constexpr quint32 FirstAddress = 0x08004000;

// Waits 5 ms before a write, 40 ms for a reply and, by the fixture's default, 20 ms after the
// restart, so that a whole upgrade stays short.
Timings shortTimings()
{
    return UpgradeFixture::shortTimings(5, 40);
}

// Callers take the 96 header bytes off the size they want: 3 * 1024 - 96 - 100 = 2876 body bytes
// make a package of 2972 bytes, 100 short of three full blocks.
QList<QByteArray> packageBlocks(int bodyBytes)
{
    UpgradePackage package;
    if (package.checkPackageData(makePackage(patternBody(bodyBytes)))
        != UpgradePackage::Check::Accepted)
        qFatal("fixture package rejected");
    return package.packageBlocks();
}

// Progress carries the offset at which each 60-byte piece starts, and the closing 4-byte piece
// reports none. That makes 17 values a block: 0 to 960 for the first, 1024 to 1984 for the second.
QList<int> expectedBytes(int blockCount)
{
    QList<int> list;
    for (int i = 0; i < blockCount; ++i)
        for (int offset = 0; offset < 1020; offset += 60)
            list << i * 1024 + offset;
    return list;
}

// Four opening commands, 19 for each block (its address, 17 pieces of 60 bytes and one of 4) and
// three closing ones: 7 + 19 * 3 = 64 for three blocks.
QList<quint8> expectedCommands(int blockCount)
{
    QList<quint8> list{UpgQueryInfo, UpgEnter, UpgStart, UpgPrepare};
    for (int i = 0; i < blockCount; ++i) {
        list << UpgBlockAddress;
        for (int k = 0; k < 18; ++k)
            list << UpgBlockData;
    }
    list << UpgEndWrite << UpgConfirm << UpgRestart;
    return list;
}
} // namespace

// What a worker reported, in the order the owning thread received it.
struct Event
{
    // "process" for progress, otherwise the name of the outcome signal, as the tests compare it.
    QString kind;
    int type = 0;
    int process = 0;
    // Time on the recorder's clock when the slot ran, so it includes the delay of the queued
    // delivery.
    qint64 atMs = 0;
};

// Turns the worker's signals into one ordered list. The slots run in the test's thread, so the
// list needs no lock, but it grows only while that thread's event loop runs, as it does inside the
// QTRY macros.
class Recorder : public QObject
{
    Q_OBJECT
public:
    QList<Event> events;
    QElapsedTimer clock;
    // Once a signal brings a wrong row, name or serial this stays false; cleanup() tests it after
    // every run.
    bool identityOk = true;

    Recorder() { clock.start(); }

    // Call it before the worker is started, or early signals are lost. The queued connections are
    // explicit so that the slots never run in the worker's thread.
    void attach(UpdateManege *worker)
    {
        connect(worker, &UpdateManege::sigUpdateProcess, this, &Recorder::onProcess, Qt::QueuedConnection);
        connect(worker, &UpdateManege::sigUpdateFailed, this, &Recorder::onUpdateFailed, Qt::QueuedConnection);
        connect(worker, &UpdateManege::sigError, this, &Recorder::onError, Qt::QueuedConnection);
        connect(worker, &UpdateManege::sigConnectFailed, this, &Recorder::onConnectFailed, Qt::QueuedConnection);
        connect(worker, &UpdateManege::sigRunBurningFailed, this, &Recorder::onRunBurningFailed, Qt::QueuedConnection);
    }

    // Outcome signals only (progress left out).
    QStringList outcomes() const
    {
        QStringList list;
        for (const Event &e : events)
            if (e.kind != QLatin1String("process"))
                list << e.kind;
        return list;
    }
    // Stages and byte counts arrive through the same signal and are told apart by its type. A
    // successful run gives the stages 0, 100 and 101, with the wait for the restarted device
    // between the last two.
    QList<int> stages() const { return processes(UpdateStage); }
    QList<int> bytes() const { return processes(UpdateBytes); }
    // Gives the time of the first such stage, or -1 if it never came.
    qint64 stageTime(int stage) const
    {
        for (const Event &e : events)
            if (e.kind == QLatin1String("process") && e.type == UpdateStage && e.process == stage)
                return e.atMs;
        return -1;
    }

signals:
    // Connected to the worker's stop slot by makeWorker(); an empty serial stops any worker.
    void stop(QString serial);

private slots:
    void onProcess(Update type, int process, int row, QString name, QString mac)
    {
        check(row, name, mac);
        events.append({QStringLiteral("process"), int(type), process, clock.elapsed()});
    }
    void onUpdateFailed(int row, QString name, QString mac)
    {
        check(row, name, mac);
        events.append({QStringLiteral("updateFailed"), 0, 0, clock.elapsed()});
    }
    void onError(int row, QString name, QString mac)
    {
        check(row, name, mac);
        events.append({QStringLiteral("error"), 0, 0, clock.elapsed()});
    }
    void onConnectFailed(int row)
    {
        // This signal carries no name or serial, so only the row can be checked.
        identityOk = identityOk && row == Row;
        events.append({QStringLiteral("connectFailed"), 0, 0, clock.elapsed()});
    }
    void onRunBurningFailed(Update type)
    {
        // Any type other than these two becomes "?", which matches no expected outcome and so
        // fails the test.
        const char *kind = type == UpdateEnterFailed ? "enterFailed" : type == UpdateStartFailed ? "startFailed" : "?";
        events.append({QString::fromLatin1(kind), int(type), 0, clock.elapsed()});
    }

private:
    void check(int row, const QString &name, const QString &mac)
    {
        identityOk = identityOk && row == Row && name == Name && mac == Mac;
    }
    QList<int> processes(Update type) const
    {
        QList<int> list;
        for (const Event &e : events)
            if (e.kind == QLatin1String("process") && e.type == type)
                list << e.process;
        return list;
    }
};

class tst_UpdateManege : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<SimHidBackend> m_backend;
    std::shared_ptr<SimUpgradeDevice> m_device;
    std::unique_ptr<Recorder> m_recorder;
    // The blocks given to the latest worker, kept so that imageIsConsistent() can compare the
    // device's image with them.
    QList<QByteArray> m_blocks;
    // Set only between makeWorker() and the start. The test does not own the worker and never
    // deletes it.
    UpdateManege *m_worker = nullptr;

    // Creates a worker wired to the recorder; the test may use m_worker only until it is started.
    QPointer<QThread> makeWorker(const Timings &timings, const QList<QByteArray> &blocks)
    {
        m_blocks = blocks;
        m_worker = new UpdateManege;
        m_worker->setTimings(timings);
        m_worker->setBlocks(blocks);
        m_worker->setDeviceMac(Mac);
        m_worker->setDeviceName(Name);
        m_worker->setDeviceRow(Row);
        m_recorder->attach(m_worker);
        connect(m_recorder.get(), &Recorder::stop, m_worker, &UpdateManege::onStopUpdate);
        // The QPointer turns null when the thread object is destroyed, and the tests take that as
        // the end of the run.
        return m_worker->workerThread();
    }

    QPointer<QThread> startWorker(const Timings &timings, const QList<QByteArray> &blocks, ushort vid = Vid,
                                  ushort pid = Pid)
    {
        QPointer<QThread> thread = makeWorker(timings, blocks);
        // The first argument 1 starts the upgrade; startZeroDoesNothing() shows that 0 does not.
        emit m_worker->sigUpdate(1, vid, pid, Mac);
        m_worker = nullptr;
        return thread;
    }

    // Runs a worker to its end with a stop request posted from inside the device when it sees the
    // command's occurrence, so the stop lands in the worker's next wait.
    void runStoppedOn(const Timings &timings, const QList<QByteArray> &blocks, quint8 command, int occurrence,
                      const QString &serial)
    {
        QPointer<QThread> thread = makeWorker(timings, blocks);
        UpdateManege *worker = m_worker;
        // The hook is set before the start so that no command can slip past it. It captures a
        // local copy of the pointer, because m_worker is cleared while the hook is still in use.
        // Occurrences count from 0.
        m_device->setCommandHook([worker, command, occurrence, serial](quint8 c, int n) {
            if (c == command && n == occurrence)
                QMetaObject::invokeMethod(worker, "onStopUpdate", Qt::QueuedConnection, Q_ARG(QString, serial));
        });
        emit m_worker->sigUpdate(1, Vid, Pid, Mac);
        m_worker = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT(thread.isNull(), 5000);
    }

    // Every block the device holds sits at its own address.
    bool imageIsConsistent(quint32 firstAddress) const
    {
        // An empty image passes, so callers check the number of blocks separately.
        const auto image = m_device->image();
        for (auto it = image.begin(); it != image.end(); ++it) {
            // The unsigned subtraction wraps as the addresses do: with a first address of
            // 0xFFFFFC00 the key 0 gives 0x400, which is index 1.
            const quint32 index = (it.key() - firstAddress) / 1024u;
            // The index is checked against the list before at() uses it.
            if ((it.key() - firstAddress) % 1024u || index >= quint32(m_blocks.size()) || it.value() != m_blocks.at(int(index)))
                return false;
        }
        return true;
    }

private slots:
    void initTestCase()
    {
        // A queued signal copies its arguments through the meta-type system, so Update must be
        // registered under the name the signals use.
        qRegisterMetaType<Update>("Update");
    }

    void init()
    {
        m_backend = std::make_unique<SimHidBackend>();
        m_device = std::make_shared<SimUpgradeDevice>(Mac);
        m_backend->addDevice(m_device);
        m_recorder = std::make_unique<Recorder>();
        // A new backend for every test also starts the open and init counts at zero.
        HidBackend::setCurrent(m_backend.get());
    }

    void cleanup()
    {
        // Holds for failed, stopped and refused runs as well as for complete ones: the worker must
        // have given back the HID runtime and closed its handle.
        QCOMPARE(UsbGlobal::hidRuntimeReferences(), 0);
        QCOMPARE(m_backend->openHandles(), 0);
        QVERIFY(m_recorder->identityOk);
        // The hook may hold a pointer to a worker that has ended.
        m_device->setCommandHook(nullptr);
        HidBackend::setCurrent(nullptr);
        m_recorder.reset();
        m_device.reset();
        m_backend.reset();
    }

    void fullUpgrade()
    {
        const QList<QByteArray> blocks = packageBlocks(3 * 1024 - 96 - 100);
        QCOMPARE(blocks.size(), 3);
        QPointer<QThread> thread = makeWorker(shortTimings(), blocks);
        // The worker's thread installs the signal stack of the crash report when it starts.
        QVERIFY(dynamic_cast<crash::WorkerThread *>(thread.data()));
        emit m_worker->sigUpdate(1, Vid, Pid, Mac);
        m_worker = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT(thread.isNull(), 5000);

        // Every outcome signal reports some failure, so success shows as an empty list.
        QCOMPARE(m_recorder->outcomes(), QStringList());
        QCOMPARE(m_recorder->stages(), (QList<int>{0, 100, 101}));
        QCOMPARE(m_recorder->bytes(), expectedBytes(3));
        // Stage 0 first, every byte count after it, 100 and 101 last.
        QCOMPARE(m_recorder->events.first().process, 0);
        QCOMPARE(m_recorder->events.at(m_recorder->events.size() - 2).process, 100);

        const auto image = m_device->image();
        QCOMPARE(image.keys(), (QList<quint32>{FirstAddress, FirstAddress + 1024, FirstAddress + 2048}));
        for (int i = 0; i < 3; ++i)
            QCOMPARE(image.value(FirstAddress + quint32(i) * 1024), blocks.at(i));
        QCOMPARE(m_device->commands(), expectedCommands(3));
        // The upgrade restarts the device without an address of its own, which the device records
        // as 0.
        QCOMPARE(m_device->restartAddresses(), (QList<quint32>{0}));
        QCOMPARE(m_device->protocolErrors(), 0);

        int written = 0, read = 0;
        QSet<int> handles;
        for (const auto &r : m_device->reports()) {
            (r.fromHost ? written : read) += 1;
            handles.insert(r.handle);
        }
        // Seven single commands and 19 reports for each block: 64 writes.
        QCOMPARE(written, 7 + 19 * 3);
        // Of a block's 19 reports only the address and the last piece are answered, which makes 7
        // + 6 = 13 replies.
        QCOMPARE(read, 7 + 2 * 3);
        // The worker opens the device once and keeps that handle from the query to the restart.
        QCOMPARE(handles.size(), 1);
    }

    // The bytes of the block reports, against hand-built expectations.
    void blockReportBytes()
    {
        // 928 body bytes and the 96-byte header make exactly one full block of 1024.
        const QList<QByteArray> blocks = packageBlocks(1024 - 96);
        QPointer<QThread> thread = startWorker(shortTimings(), blocks);
        QTRY_VERIFY_WITH_TIMEOUT(thread.isNull(), 5000);
        QList<QByteArray> written;
        for (const auto &r : m_device->reports())
            if (r.fromHost)
                written << r.data;
        QCOMPARE(written.size(), 7 + 19);
        for (const QByteArray &r : written)
            QCOMPARE(r.size(), 65);
        // The places follow the order of the commands: 0 to 3 are query, enter, start and prepare,
        // 4 the block address, 5 to 21 the full pieces, 22 the last piece, 23 to 25 end write,
        // confirm and restart.
        QCOMPARE(written.at(0), QByteArray::fromHex("005AB0").leftJustified(65, '\0'));
        // A zero, the marker 5A, the command A2 and then the address with its high byte first.
        QCOMPARE(written.at(4), QByteArray::fromHex("005AA208004000").leftJustified(65, '\0'));
        // After the command comes the length in two bytes, 003C = 60. Five leading bytes and 60 of
        // data fill the 65 exactly, so only the 4-byte piece needs padding.
        for (int k = 0; k < 17; ++k)
            QCOMPARE(written.at(5 + k), (QByteArray::fromHex("005AA3003C") + blocks[0].mid(60 * k, 60)));
        QCOMPARE(written.at(22), (QByteArray::fromHex("005AA30004") + blocks[0].mid(1020, 4)).leftJustified(65, '\0'));
        QCOMPARE(written.at(25), QByteArray::fromHex("005AA6").leftJustified(65, '\0'));
    }

    void successVariants_data()
    {
        QTest::addColumn<quint32>("firstAddress");
        QTest::addColumn<int>("blockCount");
        QTest::addColumn<Answer>("restart");
        // The second block's address is 0xFFFFFC00 + 0x400, which wraps to 0.
        QTest::newRow("address wraps at 32 bits") << 0xFFFFFC00u << 2 << Answer::Accept;
        // With nothing to write, end write follows prepare directly and the upgrade still
        // succeeds.
        QTest::newRow("no blocks") << FirstAddress << 0 << Answer::Accept;
        // A read that fails after the restart command counts as success, since the device may
        // already have left the bus. Silence or a refusal does not, as the restart rows of
        // failures_data() show.
        QTest::newRow("device leaves the bus on restart") << FirstAddress << 1 << Answer::Vanish;
        QTest::newRow("read error on restart") << FirstAddress << 1 << Answer::ReadError;
    }

    void successVariants()
    {
        QFETCH(quint32, firstAddress);
        QFETCH(int, blockCount);
        QFETCH(Answer, restart);
        m_device->setFirstBlockAddress(firstAddress);
        m_device->setAnswer(UpgRestart, restart);
        // For zero blocks the size would be -106, so an empty list is used instead of a package.
        const QList<QByteArray> blocks = blockCount ? packageBlocks(blockCount * 1024 - 96 - 10) : QList<QByteArray>();
        QPointer<QThread> thread = startWorker(shortTimings(), blocks);
        QTRY_VERIFY_WITH_TIMEOUT(thread.isNull(), 5000);
        QCOMPARE(m_recorder->outcomes(), QStringList());
        QCOMPARE(m_recorder->stages(), (QList<int>{0, 100, 101}));
        QCOMPARE(m_device->commands(), expectedCommands(blockCount));
        QList<quint32> addresses;
        for (int i = 0; i < blockCount; ++i)
            addresses << firstAddress + quint32(i) * 1024u;
        // The image lists its keys in ascending order, while wrapped addresses are built as
        // 0xFFFFFC00, 0.
        std::sort(addresses.begin(), addresses.end());
        QCOMPARE(m_device->image().keys(), addresses);
        QVERIFY(imageIsConsistent(firstAddress));
    }

    // One row per failure the device can show, with the one outcome signal it must end in.
    void failures_data()
    {
        QTest::addColumn<quint8>("command");
        // Which request of this command gets the answer, counted from 0; -1 means every one.
        QTest::addColumn<int>("occurrence");
        QTest::addColumn<Answer>("answer");
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<quint8>("lastCommand");
        // Blocks the device holds at the end, which can include one whose acknowledgement never
        // reached the host.
        QTest::addColumn<int>("blocksReceived");

        // The typed parameters give each value exactly the type of its column, which the test
        // table insists on.
        const auto row = [](const char *name, quint8 command, int occurrence, Answer answer, const char *outcome,
                            quint8 last, int blocks) {
            QTest::newRow(name) << command << occurrence << answer << QString::fromLatin1(outcome) << last << blocks;
        };
        // A read error on the query ends the upgrade, although a query that merely gets no answer
        // does not; see totallySilentDevice().
        row("read error on query", UpgQueryInfo, -1, Answer::ReadError, "error", UpgQueryInfo, 0);
        row("read error on enter", UpgEnter, -1, Answer::ReadError, "error", UpgEnter, 0);
        row("read error on start", UpgStart, -1, Answer::ReadError, "error", UpgStart, 0);
        row("read error on prepare", UpgPrepare, -1, Answer::ReadError, "error", UpgPrepare, 0);
        row("read error on block address", UpgBlockAddress, 1, Answer::ReadError, "error", UpgBlockAddress, 1);
        // For the data command only a block's last piece is answered, so the occurrence here
        // counts blocks. The first block is already stored when its reply fails, hence 1.
        row("read error on last piece", UpgBlockData, 0, Answer::ReadError, "error", UpgBlockData, 1);
        row("read error on end write", UpgEndWrite, -1, Answer::ReadError, "error", UpgEndWrite, 3);
        row("read error on confirm", UpgConfirm, -1, Answer::ReadError, "error", UpgConfirm, 3);
        row("device removed mid-block", UpgBlockAddress, 2, Answer::Vanish, "error", UpgBlockAddress, 2);

        // Enter and start have failure signals of their own; from prepare onwards a bad or missing
        // answer is reported as updateFailed.
        row("enter refused", UpgEnter, -1, Answer::Refuse, "enterFailed", UpgEnter, 0);
        row("enter other status", UpgEnter, -1, Answer::OtherStatus, "enterFailed", UpgEnter, 0);
        row("enter garbled", UpgEnter, -1, Answer::Garbled, "enterFailed", UpgEnter, 0);
        row("enter silent", UpgEnter, -1, Answer::Silent, "enterFailed", UpgEnter, 0);
        row("start refused", UpgStart, -1, Answer::Refuse, "startFailed", UpgStart, 0);
        row("start other status", UpgStart, -1, Answer::OtherStatus, "startFailed", UpgStart, 0);
        row("start silent", UpgStart, -1, Answer::Silent, "startFailed", UpgStart, 0);
        row("prepare refused", UpgPrepare, -1, Answer::Refuse, "updateFailed", UpgPrepare, 0);
        row("prepare silent", UpgPrepare, -1, Answer::Silent, "updateFailed", UpgPrepare, 0);

        row("first block address refused", UpgBlockAddress, 0, Answer::Refuse, "updateFailed", UpgBlockAddress, 0);
        row("second block address refused", UpgBlockAddress, 1, Answer::Refuse, "updateFailed", UpgBlockAddress, 1);
        row("block address silent", UpgBlockAddress, 2, Answer::Silent, "updateFailed", UpgBlockAddress, 2);
        row("block address other status", UpgBlockAddress, 1, Answer::OtherStatus, "updateFailed", UpgBlockAddress, 1);
        // A refused block is not stored: refusing the third leaves two. In the silent and garbled
        // rows below the block is stored and only the answer is lost.
        row("last piece refused", UpgBlockData, 2, Answer::Refuse, "updateFailed", UpgBlockData, 2);
        row("last piece silent", UpgBlockData, 0, Answer::Silent, "updateFailed", UpgBlockData, 1);
        row("last piece garbled", UpgBlockData, 1, Answer::Garbled, "updateFailed", UpgBlockData, 2);

        row("end write refused", UpgEndWrite, -1, Answer::Refuse, "updateFailed", UpgEndWrite, 3);
        row("end write silent", UpgEndWrite, -1, Answer::Silent, "updateFailed", UpgEndWrite, 3);
        row("confirm refused", UpgConfirm, -1, Answer::Refuse, "updateFailed", UpgConfirm, 3);
        row("confirm silent", UpgConfirm, -1, Answer::Silent, "updateFailed", UpgConfirm, 3);
        row("restart refused", UpgRestart, -1, Answer::Refuse, "updateFailed", UpgRestart, 3);
        row("restart silent", UpgRestart, -1, Answer::Silent, "updateFailed", UpgRestart, 3);
        row("restart other status", UpgRestart, -1, Answer::OtherStatus, "updateFailed", UpgRestart, 3);
    }

    void failures()
    {
        QFETCH(quint8, command);
        QFETCH(int, occurrence);
        QFETCH(Answer, answer);
        QFETCH(QString, outcome);
        QFETCH(quint8, lastCommand);
        QFETCH(int, blocksReceived);
        // A negative occurrence uses the form that sets the answer for all requests of the
        // command.
        if (occurrence < 0)
            m_device->setAnswer(command, answer);
        else
            m_device->setAnswer(command, occurrence, answer);
        QPointer<QThread> thread = startWorker(shortTimings(), packageBlocks(3 * 1024 - 96 - 100));
        QTRY_VERIFY_WITH_TIMEOUT(thread.isNull(), 5000);

        // Exactly one outcome signal, so no failure is reported twice.
        QCOMPARE(m_recorder->outcomes(), QStringList{outcome});
        // Stage 100 comes only once the restart has gone through, so even a failure on the restart
        // itself must not show it.
        QVERIFY(!m_recorder->stages().contains(100));
        QVERIFY(!m_recorder->stages().contains(101));
        // The command that failed must be the last one: the worker neither repeats it nor goes on.
        QCOMPARE(m_device->commands().last(), lastCommand);
        QCOMPARE(m_device->image().size(), blocksReceived);
        QVERIFY(imageIsConsistent(FirstAddress));
        // Nothing written means the device is never told to end the writing.
        if (blocksReceived == 0 && lastCommand != UpgBlockAddress)
            QCOMPARE(m_device->commandCount(UpgBlockAddress), 0);
        // Holds even if some blocks are already stored: a broken transfer is not closed as if it
        // were complete.
        if (lastCommand != UpgEndWrite && lastCommand != UpgConfirm && lastCommand != UpgRestart)
            QCOMPARE(m_device->commandCount(UpgEndWrite), 0);
    }

    // A missing answer to the query is tolerated, so the worker goes on to enter; that is the
    // first command whose answer it needs.
    void totallySilentDevice()
    {
        m_device->setAllAnswers(Answer::Silent);
        QPointer<QThread> thread = startWorker(shortTimings(), packageBlocks(1000));
        QTRY_VERIFY_WITH_TIMEOUT(thread.isNull(), 5000);
        QCOMPARE(m_recorder->outcomes(), QStringList{"enterFailed"});
        QCOMPARE(m_device->commands(), (QList<quint8>{UpgQueryInfo, UpgEnter}));
    }

    void openFails()
    {
        m_device->setOpenFails(true);
        QPointer<QThread> thread = startWorker(shortTimings(), packageBlocks(1000));
        QTRY_VERIFY_WITH_TIMEOUT(thread.isNull(), 5000);
        QCOMPARE(m_recorder->outcomes(), QStringList{"connectFailed"});
        QVERIFY(m_device->reports().isEmpty());
    }

    // Any other ids could match a device that is not an adapter: the worker does not even open it.
    void onlyAdapterIds_data()
    {
        QTest::addColumn<ushort>("vid");
        QTest::addColumn<ushort>("pid");
        QTest::newRow("no ids") << ushort(0) << ushort(0);
        QTest::newRow("other vendor") << ushort(0x1234) << Pid;
        QTest::newRow("other product") << Vid << ushort(0x0001);
    }

    void onlyAdapterIds()
    {
        QFETCH(ushort, vid);
        QFETCH(ushort, pid);
        QPointer<QThread> thread = startWorker(shortTimings(), packageBlocks(1000), vid, pid);
        QTRY_VERIFY_WITH_TIMEOUT(thread.isNull(), 5000);
        QCOMPARE(m_recorder->outcomes(), QStringList{"connectFailed"});
        QCOMPARE(m_backend->openCalls(), 0);
        // No init call either, so the ids are checked before the HID runtime is touched.
        QCOMPARE(m_backend->initCalls(), 0);
    }

    // A failed piece write is reported once, and nothing more is written.
    void pieceWriteFails()
    {
        // All 18 pieces of the first block and two of the second go through; the third piece of
        // the second block fails.
        m_device->setFailWriteAfterPieces(18 + 2);
        QPointer<QThread> thread = startWorker(shortTimings(), packageBlocks(3 * 1024 - 96 - 100));
        QTRY_VERIFY_WITH_TIMEOUT(thread.isNull(), 5000);
        QCOMPARE(m_recorder->outcomes(), QStringList{"error"});
        // The failing piece starts at offset 120 of the second block, and its progress is reported
        // although the write fails.
        QCOMPARE(m_recorder->bytes().last(), 1024 + 120);
        QCOMPARE(m_device->image().size(), 1);
        int written = 0;
        for (const auto &r : m_device->reports())
            written += r.fromHost;
        // Four opening commands, 19 reports for the first block, the second block's address and
        // three pieces, the failed one included: 27.
        QCOMPARE(written, 4 + 19 + 1 + 3);
    }

    // A reply that comes after the time-out is dropped before the next command, never read as its reply.
    void lateReply_data()
    {
        QTest::addColumn<quint8>("command");
        QTest::addColumn<QString>("outcome");
        // The query's answer is not required, so the upgrade goes on and must succeed. Were the
        // late reply taken for the answer to enter, the run would fail.
        QTest::newRow("late query reply") << quint8(UpgQueryInfo) << QString();
        QTest::newRow("late enter reply") << quint8(UpgEnter) << QStringLiteral("enterFailed");
        QTest::newRow("late block address reply") << quint8(UpgBlockAddress) << QStringLiteral("updateFailed");
        QTest::newRow("late last piece reply") << quint8(UpgBlockData) << QStringLiteral("updateFailed");
    }

    void lateReply()
    {
        QFETCH(quint8, command);
        QFETCH(QString, outcome);
        Timings t = shortTimings();
        // Counted from the request, the host gives up at 40 ms, the reply arrives at 70 ms and the
        // next write is due at 100 ms.
        t.upgradeBeforeAckWriteMs = 60;
        t.upgradeReadTimeoutMs = 40;
        // Arrives 30 ms after the host gave up and 30 ms before its next write.
        m_device->setLatencyMs(0);
        m_device->setLateDelayMs(70);
        m_device->setAnswer(command, 0, Answer::Late);
        QPointer<QThread> thread = startWorker(t, packageBlocks(2 * 1024 - 96 - 100));
        QTRY_VERIFY_WITH_TIMEOUT(thread.isNull(), 10000);
        QCOMPARE(m_recorder->outcomes(), outcome.isEmpty() ? QStringList() : QStringList{outcome});
        if (outcome.isEmpty())
            QCOMPARE(m_device->image().size(), 2);
        QVERIFY(imageIsConsistent(FirstAddress));
    }

    void stopDuringBlocks_data()
    {
        QTest::addColumn<QString>("serial");
        QTest::addColumn<bool>("stops");
        QTest::newRow("own serial") << Mac << true;
        QTest::newRow("empty serial stops all") << QString() << true;
        QTest::newRow("other serial ignored") << QStringLiteral("FFFFFFFFFFFF") << false;
    }

    void stopDuringBlocks()
    {
        QFETCH(QString, serial);
        QFETCH(bool, stops);
        // Occurrence 1 is the address of the second block, so the first block is complete when the
        // stop is posted.
        runStoppedOn(shortTimings(), packageBlocks(3 * 1024 - 96 - 100), UpgBlockAddress, 1, serial);
        if (!stops) {
            QCOMPARE(m_recorder->outcomes(), QStringList());
            QCOMPARE(m_device->image().size(), 3);
            return;
        }
        // Handled in the wait before block 1's last piece: the channel is closed and nothing more goes out.
        QCOMPARE(m_recorder->outcomes(), QStringList{"error"});
        QCOMPARE(m_recorder->stages(), QList<int>{0});
        QCOMPARE(m_device->image().size(), 1);
        // All 18 pieces of the first block and the 17 full ones of the second: those go out
        // without a wait between them, so the stop cannot take effect before the last piece.
        QCOMPARE(m_device->commandCount(UpgBlockData), 18 + 17);
        QCOMPARE(m_device->commandCount(UpgEndWrite), 0);
    }

    // A stop before the restart command is an interruption, even though a restarting device also fails reads.
    void stopBeforeRestart()
    {
        // Were the restart sent after all, its failed read would count as success and hide the
        // stop.
        m_device->setAnswer(UpgRestart, Answer::Vanish);
        // The stop is posted as the device sees confirm, and it takes effect before the restart is
        // written.
        runStoppedOn(shortTimings(), packageBlocks(1000), UpgConfirm, 0, Mac);
        QCOMPARE(m_recorder->outcomes(), QStringList{"error"});
        QCOMPARE(m_recorder->stages(), QList<int>{0});
        QCOMPARE(m_device->commandCount(UpgRestart), 0);
    }

    // A stop while waiting for the device to come back ends the wait at once, as an interruption.
    void stopDuringRestartWait()
    {
        Timings t = shortTimings();
        t.upgradeAfterRestartMs = 3000;
        runStoppedOn(t, packageBlocks(1000), UpgRestart, 0, Mac);
        QCOMPARE(m_recorder->outcomes(), QStringList{"error"});
        QCOMPARE(m_recorder->stages(), (QList<int>{0, 100}));
        // Half of the 3000 ms wait: a stop that was noticed only after the full wait would fail
        // here.
        QVERIFY(m_recorder->events.last().atMs - m_recorder->stageTime(100) < 1500);
    }

    void startZeroDoesNothing()
    {
        QPointer<QThread> thread = makeWorker(shortTimings(), packageBlocks(1000));
        emit m_worker->sigUpdate(0, Vid, Pid, Mac);
        // Gives the worker time to act on the start signal if it wrongly did so; the thread must
        // still be there afterwards.
        QTest::qWait(50);
        QVERIFY(!thread.isNull());
        QCOMPARE(m_backend->openCalls(), 0);
        // The idle worker would never end by itself. The stop ends it without any signal, as
        // nothing was under way.
        emit m_recorder->stop(QString());
        m_worker = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT(thread.isNull(), 5000);
        QVERIFY(m_recorder->events.isEmpty());
    }

    // The system's own waits: 50 ms before each acknowledged write, pieces back to back, 5 s for the restart.
    void realWaits()
    {
        const QList<QByteArray> blocks = packageBlocks(1024 - 96);
        QPointer<QThread> thread = startWorker(Timings::defaults(), blocks);
        // The restart wait alone takes 5 s, and nine acknowledged writes at 50 ms each add about
        // half a second.
        QTRY_VERIFY_WITH_TIMEOUT(thread.isNull(), 15000);
        QCOMPARE(m_recorder->outcomes(), QStringList());
        QCOMPARE(m_device->image().value(FirstAddress), blocks.first());

        // Stays -1 until the first reply, so the opening query, which has nothing to be measured
        // from, is not checked.
        qint64 lastReadAt = -1;
        int pieces = 0;
        for (const auto &r : m_device->reports()) {
            if (!r.fromHost) {
                lastReadAt = r.atMs;
                continue;
            }
            // Byte 2 is the command and byte 4 the low byte of the length. The 4-byte last piece
            // is acknowledged, so it counts with the writes that wait.
            const bool piece = quint8(r.data[2]) == UpgBlockData && quint8(r.data[4]) == 60;
            if (piece) {
                ++pieces;
                // Measured from the address reply, not from the piece before, so all 17 pieces
                // together must go out within 40 ms, less than a single 50 ms wait.
                QVERIFY2(r.atMs - lastReadAt < 40, "pieces are not sent back to back");
            } else if (lastReadAt >= 0) {
                // One millisecond below the 50 allows for times cut to whole milliseconds.
                QVERIFY2(r.atMs - lastReadAt >= 49, qPrintable(QString::number(r.atMs - lastReadAt)));
            }
        }
        QCOMPARE(pieces, 17);
        const qint64 restartWait = m_recorder->stageTime(101) - m_recorder->stageTime(100);
        // A margin around the 5000 ms for timer accuracy and the queued delivery of the two stage
        // signals.
        QVERIFY2(restartWait >= 4700 && restartWait < 6000, qPrintable(QString::number(restartWait)));
    }
};

// No widgets are used, but the queued signals need the event loop of the core application created
// here.
QTEST_GUILESS_MAIN(tst_UpdateManege)
#include "tst_updatemanege.moc"
