#include "SlaveTestUtil.h"

#include <QElapsedTimer>
#include <QSemaphore>
#include <QThread>
#include <QtTest>

#include <atomic>

using namespace SlaveTest;

namespace {

const QByteArray attributes = "ModuleIdent=\"#00001001\" BitSize=\"1\" ChannelCount=\"8\" InputChannelCount=\"8\" "
                              "OutputChannelCount=\"8\" SuportChangeableChannel=\"1\"";

std::unique_ptr<Slave> fixture(uchar station)
{
    auto slave = makeSlave("DIDO", station,
                           describe("DIDO", attributes, sampleParameters(), bits("I", 8), bits("O", 8, "UINT", 16)));
    slave->setOnBus(true);
    slave->updateStatus(0x01);
    return slave;
}

} // namespace

class tst_SlaveThreads : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void resetAndChangeExcludeEachOther();
    void viewsReadWhileAdapterUpdates();
    void packedOutputsAreWhole();
};

// A parameter change on one module and a reset on another, started at the same moment from two
// threads: at most one of them gets the bus.
void tst_SlaveThreads::resetAndChangeExcludeEachOther()
{
    const Slave::Token reset(new QAtomicInt(0));
    const Slave::Token param(new QAtomicInt(0));
    auto a = fixture(3);
    auto b = fixture(4);
    for (Slave *s : {a.get(), b.get()}) {
        s->setResetBusyToken(reset);
        s->setParamBusyToken(param);
    }
    QSemaphore goChange, goReset, done;
    std::atomic<bool> stop{false};
    // Atomics, so that the thread sanitizer sees the hand-over it cannot see through the semaphores.
    std::atomic<bool> changed{false};
    std::atomic<bool> resetting{false};
    QThread *changer = QThread::create([&] {
        for (;;) {
            goChange.acquire();
            if (stop)
                return;
            changed = a->requestParamChange(RIDURURA(), 1);
            done.release();
        }
    });
    QThread *resetter = QThread::create([&] {
        for (;;) {
            goReset.acquire();
            if (stop)
                return;
            resetting = b->cleanSlaveID();
            done.release();
        }
    });
    changer->start();
    resetter->start();
    int both = 0;
    int changes = 0;
    int resets = 0;
    for (int round = 0; round < 3000; ++round) {
        goChange.release();
        goReset.release();
        done.acquire(2);
        both += changed && resetting;
        changes += changed;
        resets += resetting;
        if (changed)
            a->finishParamChange(1, a->uuid(), true, false, QString());
        if (resetting)
            b->finishCleanSlaveID(true);
        b->resetCleanState();
    }
    stop = true;
    goChange.release();
    goReset.release();
    changer->wait();
    resetter->wait();
    delete changer;
    delete resetter;
    QCoreApplication::sendPostedEvents(b.get(), QEvent::MetaCall);

    QCOMPARE(both, 0);
    QVERIFY(changes > 0);
    QVERIFY(resets > 0);
    QCOMPARE(reset->loadAcquire(), 0);
    QCOMPARE(param->loadAcquire(), 0);
}

// The adapter's thread applies records and process data while the views read values and write
// outputs; every access goes through the module's lock.
void tst_SlaveThreads::viewsReadWhileAdapterUpdates()
{
    auto slave = fixture(3);
    std::atomic<bool> stop{false};
    QThread *adapter = QThread::create([&] {
        QByteArray image(66, '\0');
        QByteArray output(64, '\0');
        for (int n = 0; !stop; ++n) {
            const int address = (n * 8) % 256;
            slave->applyInfoRecord(VUDOREDO::fromBytes(infoRecord(0x01, 3, ModuleRecords::areaWord(address, 8),
                                                                  ModuleRecords::areaWord(address, 16),
                                                                  QByteArray(1, char(n)))));
            image[n % 64] = char(n);
            slave->updateInputData(3, AdapterStatus(), QByteArray(1, char(0x01 | (n & 0x20))), image);
            slave->packOutputData(reinterpret_cast<uchar *>(output.data()));
            slave->setModelName(QStringLiteral("TK-DIDO-%1").arg(n % 10));
        }
    });
    slave->setModelName(QStringLiteral("TK-DIDO-0"));
    adapter->start();
    QElapsedTimer clock;
    clock.start();
    int reads = 0;
    int wrong = 0;
    while (clock.elapsed() < 200) {
        for (int i = 0; i < 8; ++i) {
            slave->setOutputValue(i, reads);
            reads += slave->inputValueText(i).size() > 0;
        }
        wrong += slave->configImage(false).size() != 22;
        wrong += slave->configImage(true).size() != 22;
        wrong += !slave->modelName().startsWith(QStringLiteral("TK-DIDO-"));
        wrong += items(*slave, QStringLiteral("RXPDO")).size() != 8;
        slave->statusWords();
        slave->ioAreas();
    }
    stop = true;
    adapter->wait();
    delete adapter;
    QVERIFY(reads > 0);
    QCOMPARE(wrong, 0);
}

// The views write output values while the adapter's thread packs the output image. Each packed
// channel must hold a value the writer really stored, and no older one than the last pack showed:
// a torn or stale value, or a crash, means a write slipped past the module's lock.
void tst_SlaveThreads::packedOutputsAreWhole()
{
    auto slave = makeSlave("AO", 3,
                           describe("AO", "ModuleIdent=\"#00004001\" BitSize=\"16\" ChannelCount=\"8\" "
                                          "OutputChannelCount=\"8\"",
                                    sampleParameters(), {}, bits("O", 8, "UINT", 16)));
    slave->setOnBus(true);
    slave->updateStatus(0x01);
    slave->applyInfoRecord(VUDOREDO::fromBytes(infoRecord(0x01, 3, 0, ModuleRecords::areaWord(0, 8))));
    constexpr int channels = 8;
    // The item codec stores 16-bit values high byte first, so the image holds them big-endian.
    auto packed = [](const QByteArray &image, int channel) {
        return int(quint8(image.at(2 * channel)) << 8 | quint8(image.at(2 * channel + 1)));
    };
    QByteArray image(64, '\0');
    slave->setOutputValue(channels - 1, 0x1234);
    slave->packOutputData(reinterpret_cast<uchar *>(image.data()));
    QCOMPARE(packed(image, channels - 1), 0x1234);
    slave->clearOutputData();

    // Values must fit the 16-bit channels; several passes make a missing lock show every time.
    constexpr int rounds = 60000;
    constexpr int passes = 6;
    int packs = 0;
    int wrong = 0;
    for (int pass = 0; pass < passes && wrong == 0; ++pass) {
        slave->clearOutputData();
        std::atomic<int> published{0};
        QThread *views = QThread::create([&] {
            for (int round = 1; round <= rounds; ++round) {
                for (int i = 0; i < channels; ++i)
                    slave->setOutputValue(i, round);
                published.store(round, std::memory_order_release);
            }
        });
        views->start();
        int last[channels] = {};
        for (bool running = true; running; ++packs) {
            running = published.load(std::memory_order_acquire) < rounds;
            image.fill('\0');
            slave->packOutputData(reinterpret_cast<uchar *>(image.data()));
            // A round in progress may show in some channels already.
            const int newest = published.load(std::memory_order_acquire) + 1;
            for (int i = 0; i < channels; ++i) {
                const int value = packed(image, i);
                if ((value < last[i] || value > newest) && wrong++ == 0)
                    qWarning("channel %d packed %d after %d, newest possible %d", i, value, last[i], newest);
                last[i] = value;
            }
        }
        views->wait();
        delete views;
        for (int i = 0; i < channels; ++i)
            QCOMPARE(last[i], rounds);
    }
    QVERIFY(packs > passes);
    QCOMPARE(wrong, 0);
}

QTEST_GUILESS_MAIN(tst_SlaveThreads)
#include "tst_slavethreads.moc"
