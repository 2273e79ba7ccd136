/*
 * Drives a UsbCommunication channel against a simulated HID backend with one device, checking both
 * what the calls return and what reached the device. init installs a fresh backend and device
 * before a test, and cleanup expects the runtime reference count to be back at 0 before it removes
 * them, so a channel must be closed or destroyed within its test. A transfer reports its outcome
 * twice: in its result and in linkState(), which is 0 for a good link and -1 after a failure or
 * without an open device. The exchange tests shorten the waits through openWithShortWaits(), then
 * send a bare command through exchange().
 */
#include "UpgradeFixture.h"
#include "comm/UsbGlobal.h"
#include "sim/SimHidBackend.h"
#include "sim/SimUpgradeDevice.h"
#include "upgrade/core/UpgradeReport.h"
#include "upgrade/core/UsbCommunication.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QtTest>

#include <memory>

using namespace UpgradeFixture;

namespace {
// Joins the reports the host sent, in order and without separators. Comparing the result with one
// 65-byte array therefore also shows that no second report with data followed.
QByteArray hostReports(const SimHidDevice &device)
{
    QByteArray all;
    for (const auto &r : device.reports())
        if (r.fromHost)
            all += r.data;
    return all;
}

// One acknowledged exchange of a bare command.
QByteArray exchange(UsbCommunication &channel, UpgradeCommand command)
{
    // The report is a non-const local because onWriteData takes a mutable pointer into its bytes;
    // that pointer is good only until this function returns.
    UpgradeReport report(command);
    return channel.onWriteData(reinterpret_cast<uchar *>(report.bytes.data()));
}

// A failed QCOMPARE leaves only this helper: the test is marked as failed, but the calling test
// function runs on.
void openWithShortWaits(UsbCommunication &channel)
{
    channel.setTimings(shortTimings(20, 50));
    QCOMPARE(channel.open(Vid, Pid, Serial), 0);
}
} // namespace

class tst_UsbCommunication : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<SimHidBackend> m_backend;
    // Shared with the backend, so a test can steer the device and still read its reports after the
    // channel has closed.
    std::shared_ptr<SimUpgradeDevice> m_device;

private slots:
    void init()
    {
        m_backend = std::make_unique<SimHidBackend>();
        m_device = std::make_shared<SimUpgradeDevice>(Serial);
        // With no simulated latency, the times the tests measure come from the waits of the
        // channel itself.
        m_device->setLatencyMs(0);
        m_backend->addDevice(m_device);
        // Installed as a raw pointer: m_backend keeps the ownership and has to live until cleanup
        // clears the pointer again.
        HidBackend::setCurrent(m_backend.get());
    }

    void cleanup()
    {
        // Checked while the backend is still installed. A count above 0 means that the test left a
        // channel open.
        QCOMPARE(UsbGlobal::hidRuntimeReferences(), 0);
        // Cleared before the backend is destroyed, so the current backend never points to a dead
        // object.
        HidBackend::setCurrent(nullptr);
        m_device.reset();
        m_backend.reset();
    }

    void newChannelIsClosed()
    {
        UsbCommunication channel;
        QVERIFY(!channel.isOpen());
        QCOMPARE(channel.linkState(), -1);
        QCOMPARE(channel.lastVendorId(), ushort(0));
        QVERIFY(channel.lastSerialNumber().isEmpty());
    }

    void openTwiceHoldsOneReference()
    {
        UsbCommunication channel;
        QCOMPARE(channel.open(Vid, Pid, Serial), 0);
        QCOMPARE(channel.linkState(), 0);
        // Opening an open channel replaces its handle: the old one is closed, giving one close
        // call, and both the open handles and the references stay at 1 instead of rising to 2.
        QCOMPARE(channel.open(Vid, Pid, Serial), 0);
        QCOMPARE(UsbGlobal::hidRuntimeReferences(), 1);
        QCOMPARE(m_backend->openHandles(), 1);
        QCOMPARE(m_backend->closeCalls(), 1);
        QCOMPARE(channel.lastSerialNumber(), Serial);
        channel.close();
        // The second close has to do nothing, or the reference count would drop below 0 and the
        // library would be shut down once too often.
        channel.close();
        QCOMPARE(UsbGlobal::hidRuntimeReferences(), 0);
        // Compared with each other, not with a number: whether the reopening cycles the library is
        // left open, as long as the calls balance.
        QCOMPARE(m_backend->exitCalls(), m_backend->initCalls());
        QCOMPARE(channel.linkState(), -1);
    }

    // The library is shut down only after the last channel lets go.
    void twoChannelsShareTheRuntime()
    {
        UsbCommunication first, second;
        QCOMPARE(first.open(Vid, Pid, Serial), 0);
        QCOMPARE(second.open(Vid, Pid, Serial), 0);
        QCOMPARE(UsbGlobal::hidRuntimeReferences(), 2);
        QCOMPARE(m_backend->initCalls(), 1);
        // Both channels hold a handle to the same device at once, so opening is not exclusive.
        QCOMPARE(m_device->maxOpenHandles(), 2);
        first.close();
        QCOMPARE(m_backend->exitCalls(), 0);
        second.close();
        QCOMPARE(m_backend->exitCalls(), 1);
    }

    void openFails_data()
    {
        // Each row spoils exactly one condition of an otherwise good open, so a failing row points
        // to the condition concerned.
        QTest::addColumn<QString>("serial");
        QTest::addColumn<ushort>("productId");
        QTest::addColumn<bool>("deviceRefusesOpen");
        QTest::addColumn<bool>("initFails");
        QTest::newRow("unknown serial") << QStringLiteral("000000000000") << Pid << false << false;
        // The cast is needed: test data must have exactly the type of its column, and a bare
        // 0x1234 would be an int.
        QTest::newRow("other product id") << Serial << ushort(0x1234) << false << false;
        QTest::newRow("device refuses") << Serial << Pid << true << false;
        QTest::newRow("library init fails") << Serial << Pid << false << true;
    }

    void openFails()
    {
        QFETCH(QString, serial);
        QFETCH(ushort, productId);
        QFETCH(bool, deviceRefusesOpen);
        QFETCH(bool, initFails);
        m_device->setOpenFails(deviceRefusesOpen);
        m_backend->setInitFails(initFails);
        UsbCommunication channel;
        // A failed open returns 1, whereas failed reads and writes return -1.
        QCOMPARE(channel.open(Vid, productId, serial), 1);
        QVERIFY(!channel.isOpen());
        QCOMPARE(channel.linkState(), -1);
        // Whatever step fails, a reference taken on the way must be given back; a refusing device,
        // for one, fails although the library's init did not.
        QCOMPARE(UsbGlobal::hidRuntimeReferences(), 0);
        QCOMPARE(m_backend->openHandles(), 0);
    }

    void writeReportSendsAllBytes()
    {
        UsbCommunication channel;
        QCOMPARE(channel.open(Vid, Pid, Serial), 0);
        const UpgradeReport report = UpgradeReport::withAddress(UpgBlockAddress, 0x08004400);
        QCOMPARE(channel.writeReport(report.data()), 0);
        // Byte 0 is the HID report id, here 0, and 64 data bytes follow. The address goes most
        // significant byte first: 0x08004400 becomes 08 00 44 00 in bytes 3 to 6. The rest stays
        // zero.
        QByteArray expected(65, '\0');
        expected[1] = char(0x5A);
        expected[2] = char(0xA2);
        expected[3] = char(0x08);
        expected[4] = char(0x00);
        expected[5] = char(0x44);
        expected[6] = char(0x00);
        QCOMPARE(hostReports(*m_device), expected);
        channel.close();
    }

    void writeFailures()
    {
        UsbCommunication channel;
        const UpgradeReport report(UpgEnter);
        // A closed channel sends nothing and says so.
        QCOMPARE(channel.writeReport(report.data()), -1);
        QCOMPARE(channel.linkState(), -1);
        QVERIFY(m_device->reports().isEmpty());

        QCOMPARE(channel.open(Vid, Pid, Serial), 0);
        m_device->setWriteResult(-1);
        QCOMPARE(channel.writeReport(report.data()), -1);
        QCOMPARE(channel.linkState(), -1);
        // A failed write marks the link as bad but keeps the handle, so the caller still has to
        // close the channel.
        QVERIFY(channel.isOpen());
        channel.close();
    }

    void readReport()
    {
        UsbCommunication channel;
        // Old content shows that even a read on a closed channel overwrites the buffer with 65
        // zeros.
        QByteArray reply("stale");
        QCOMPARE(channel.readReport(reply, 10), -1);
        QCOMPARE(reply, QByteArray(65, '\0'));

        QCOMPARE(channel.open(Vid, Pid, Serial), 0);
        // The bytes run from 1 to 64, none of them zero, so a shifted or lost byte would show. The
        // reply has no id in front: the data starts at byte 0 and the padding is byte 64.
        QByteArray input(64, '\0');
        for (int i = 0; i < 64; ++i)
            input[i] = char(i + 1);
        m_device->queueInput(input);
        QCOMPARE(channel.readReport(reply, 50), 0);
        QCOMPARE(reply.size(), 65);
        QCOMPARE(reply.left(64), input);
        QCOMPARE(reply.at(64), '\0');

        // A time-out is no failure: all zero and the link stays good.
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(channel.readReport(reply, 40), 0);
        // The 5 ms below the requested 40 allow for timers that fire a little early.
        QVERIFY(clock.elapsed() >= 35);
        QCOMPARE(reply, QByteArray(65, '\0'));
        QCOMPARE(channel.linkState(), 0);

        // Input is waiting when the read fails, which shows that none of it gets into the reply of
        // a failed read.
        m_device->queueInput(input);
        m_device->setReadError(true);
        QCOMPARE(channel.readReport(reply, 40), -1);
        QCOMPARE(reply, QByteArray(65, '\0'));
        QCOMPARE(channel.linkState(), -1);
        channel.close();
    }

    void exchangeQueryReply()
    {
        UsbCommunication channel;
        openWithShortWaits(channel);
        QElapsedTimer clock;
        clock.start();
        const QByteArray reply = exchange(channel, UpgQueryInfo);
        QVERIFY(clock.elapsed() >= 19);
        // Twenty bytes of answer padded to 65. Comparing the whole report also catches stray bytes
        // in the padding.
        const QByteArray expected = QByteArray::fromHex("5AB0FF00010242010003560200005655442D3100").leftJustified(65, '\0');
        QCOMPARE(reply, expected);
        QCOMPARE(channel.linkState(), 0);
        channel.close();
    }

    // Input left over from an earlier exchange is never taken as the reply to this one.
    void exchangeDropsStaleInput()
    {
        UsbCommunication channel;
        openWithShortWaits(channel);
        // Two leftovers are queued, so discarding just one before the exchange would not be
        // enough.
        m_device->queueInput(QByteArray::fromHex("5AB0FF00").leftJustified(64, '\0'));
        m_device->queueInput(QByteArray::fromHex("5AA2FF00").leftJustified(64, '\0'), 5);
        const QByteArray reply = exchange(channel, UpgEnter);
        QVERIFY(UpgradeReport::isAccepted(reply, UpgEnter));
        QCOMPARE(m_device->pendingInputCount(), 0);
        channel.close();
    }

    void exchangeSilentDevice()
    {
        UsbCommunication channel;
        openWithShortWaits(channel);
        m_device->setAnswer(UpgEnter, SimUpgradeDevice::Answer::Silent);
        const QByteArray reply = exchange(channel, UpgEnter);
        // The reply is the same 65 zeros as on a closed channel; linkState() tells the two apart,
        // 0 here and -1 there.
        QCOMPARE(reply, QByteArray(65, '\0'));
        QCOMPARE(channel.linkState(), 0);
        channel.close();
    }

    void exchangeOnClosedChannel()
    {
        UsbCommunication channel;
        openWithShortWaits(channel);
        channel.close();
        const QByteArray reply = exchange(channel, UpgEnter);
        QCOMPARE(reply, QByteArray(65, '\0'));
        QCOMPARE(channel.linkState(), -1);
        // The channel was open for a moment before, so this also shows that opening and closing
        // send no report.
        QVERIFY(m_device->reports().isEmpty());
    }

    // The wait before an exchange runs the event loop: a close queued meanwhile takes effect.
    void closeDuringTheWait()
    {
        UsbCommunication channel;
        openWithShortWaits(channel);
        // Nothing runs the event loop before exchange(), so the timer fires inside onWriteData,
        // which must check after its wait that the channel is still open.
        QTimer::singleShot(0, &channel, [&channel] { channel.close(); });
        const QByteArray reply = exchange(channel, UpgEnter);
        QCOMPARE(reply, QByteArray(65, '\0'));
        QCOMPARE(channel.linkState(), -1);
        QVERIFY(m_device->reports().isEmpty());
        // The close released the last reference, so the library was already shut down while the
        // exchange was still under way.
        QCOMPARE(m_backend->exitCalls(), 1);
    }

    void destructionCloses()
    {
        // Allocated on the heap so that the destructor runs before the checks, without a call of
        // close().
        auto *channel = new UsbCommunication;
        QCOMPARE(channel->open(Vid, Pid, Serial), 0);
        delete channel;
        QCOMPARE(m_backend->openHandles(), 0);
        QCOMPARE(UsbGlobal::hidRuntimeReferences(), 0);
    }
};

// Creates a QCoreApplication, which gives the timers and waits an event loop without needing a
// display.
QTEST_GUILESS_MAIN(tst_UsbCommunication)
#include "tst_usbcommunication.moc"
