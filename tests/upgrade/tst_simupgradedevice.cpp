/*
 * Drives a simulated adapter through raw HID writes and timed reads, and checks its replies, the
 * blocks it stores, its error count and its open handles. Before each test init() registers one
 * fresh device with a fresh backend and opens m_handle. The tests then program m_device, write
 * with send() and take answers with reply(); an answer left unread would be returned by the next
 * reply(). Tests that enumerate through UsbGlobal first make the backend the current one, and
 * cleanup() undoes that for all.
 */
#include "UpgradeFixture.h"
#include "comm/UsbGlobal.h"
#include "sim/SimHidBackend.h"
#include "sim/SimUpgradeDevice.h"
#include "upgrade/core/UpgradeReport.h"

#include <QtTest>

#include <memory>

using namespace UpgradeFixture;

// The simulated upgrade device, driven through the bare HID calls as a host would.
class tst_SimUpgradeDevice : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<SimHidBackend> m_backend;
    // The same device the backend serves: tests set its behaviour and read its records through
    // this pointer.
    std::shared_ptr<SimUpgradeDevice> m_device;
    hid_device *m_handle = nullptr;

    // A write is 65 bytes, a leading zero and 64 bytes of report, while replies come back as 64
    // bytes without that zero. A failed QCOMPARE marks the test as failed but returns only from
    // this helper.
    void send(const UpgradeReport &report)
    {
        QCOMPARE(m_backend->write(m_handle, report.data(), 65), 65);
    }
    // The next reply, or an empty array when none comes within ms.
    QByteArray reply(int ms = 50)
    {
        QByteArray buffer(65, '\0');
        // A time-out (0) and a read error (-1) both end as an empty array, so a test that must
        // tell them apart calls readTimeout() itself.
        const int n = m_backend->readTimeout(m_handle, reinterpret_cast<uchar *>(buffer.data()), 65, ms);
        return n > 0 ? buffer.left(n) : QByteArray();
    }
    // Sends a 1024-byte block as 17 pieces of 60 bytes (offsets 0 to 960) and a last one of 4. The
    // reply to the address is taken here; the reply to the last piece is left for the caller.
    void sendBlock(quint32 address, const QByteArray &block)
    {
        send(UpgradeReport::withAddress(UpgBlockAddress, address));
        QVERIFY(UpgradeReport::isAccepted(reply(), UpgBlockAddress));
        for (int offset = 0; offset < 1020; offset += 60)
            send(UpgradeReport::blockData(block.mid(offset, 60)));
        send(UpgradeReport::blockData(block.mid(1020)));
    }

private slots:
    void init()
    {
        m_backend = std::make_unique<SimHidBackend>();
        m_device = std::make_shared<SimUpgradeDevice>(Serial);
        m_backend->addDevice(m_device);
        const std::wstring serial = Serial.toStdWString();
        m_handle = m_backend->open(Vid, Pid, serial.c_str());
        QVERIFY(m_handle);
    }

    void cleanup()
    {
        if (m_handle)
            m_backend->close(m_handle);
        m_handle = nullptr;
        // The current backend is a plain pointer, so it is cleared before the object behind it is
        // destroyed.
        HidBackend::setCurrent(nullptr);
        m_device.reset();
        m_backend.reset();
    }

    void queryReplyLayout()
    {
        m_device->setHardwareId(0x1234);
        m_device->setBootVersion('B', 1, -1, 3);
        m_device->setAppVersion('T', 9, 10, 11);
        m_device->setInfoText("Adapter X");
        send(UpgradeReport(UpgQueryInfo));
        // In order: 5A B0 (marker and command), FF00 (accepted), 1234 (hardware id, high byte
        // first), 42 01 FF 03 ('B', 1, -1 as one byte, 3), 54 09 0A 0B ('T', 9, 10, 11), then the
        // text, padded with zeros to 64 bytes.
        const QByteArray expected = QByteArray::fromHex("5AB0FF0012344201FF0354090A0B") + "Adapter X";
        QCOMPARE(reply(), expected.leftJustified(64, '\0'));
    }

    void startReplyCarriesFirstAddress()
    {
        m_device->setFirstBlockAddress(0x0800C000);
        send(UpgradeReport(UpgStart));
        QCOMPARE(reply(), QByteArray::fromHex("5AA7FF000800C000").leftJustified(64, '\0'));
    }

    // Only the last piece of a block is answered; the block lands at the address given before it.
    void blockIntoImage()
    {
        QByteArray block(1024, '\0');
        // Bytes 60 apart differ by 780 mod 256 = 12, so a piece stored one place off would show in
        // the comparison.
        for (int i = 0; i < 1024; ++i)
            block[i] = char(i * 13);
        sendBlock(0x08004400, block);
        // sendBlock() has already read the address reply, so a single waiting reply proves that
        // the 17 full pieces got none.
        QCOMPARE(m_device->pendingInputCount(), 1);
        QVERIFY(UpgradeReport::isAccepted(reply(), UpgBlockData));
        QCOMPARE(m_device->image().value(0x08004400), block);
        QCOMPARE(m_device->protocolErrors(), 0);
    }

    void piecesOutOfPlace()
    {
        // No block address before: nothing stored, the last piece is refused.
        send(UpgradeReport::blockData(QByteArray(60, 'a')));
        send(UpgradeReport::blockData(QByteArray(4, 'b')));
        QVERIFY(UpgradeReport::isRefused(reply(), UpgBlockData));
        // A last piece before 1020 bytes arrived.
        send(UpgradeReport::withAddress(UpgBlockAddress, 0));
        // Takes the address reply out of the queue; otherwise the check below would read it
        // instead of the reply to the last piece.
        reply();
        send(UpgradeReport::blockData(QByteArray(60, 'c')));
        send(UpgradeReport::blockData(QByteArray(4, 'd')));
        QVERIFY(UpgradeReport::isRefused(reply(), UpgBlockData));
        QVERIFY(m_device->image().isEmpty());
        // The 60 'c' bytes arrive in order and cost nothing; the errors come from the two pieces
        // without an address and the last piece that came too early.
        QCOMPARE(m_device->protocolErrors(), 3);

        QByteArray wrongMarker = UpgradeReport(UpgEnter).bytes;
        // Byte 0 is the leading zero and byte 1 the 5A marker. With 5B there the write still
        // succeeds, but the device stays silent and counts an error.
        wrongMarker[1] = char(0x5B);
        QCOMPARE(m_backend->write(m_handle, reinterpret_cast<const uchar *>(wrongMarker.constData()), 65), 65);
        QVERIFY(reply(20).isEmpty());
        QCOMPARE(m_device->protocolErrors(), 4);
    }

    void answersByOccurrence()
    {
        m_device->setAnswer(UpgBlockAddress, SimUpgradeDevice::Answer::OtherStatus);
        // Occurrences count from 0 and override the answer set for the whole command, so only the
        // second of the three requests is refused (00FF).
        m_device->setAnswer(UpgBlockAddress, 1, SimUpgradeDevice::Answer::Refuse);
        for (const char *expected : {"5AA21234", "5AA200FF", "5AA21234"}) {
            send(UpgradeReport::withAddress(UpgBlockAddress, 0));
            QCOMPARE(reply().left(4), QByteArray::fromHex(expected));
        }
    }

    void lateAnswer()
    {
        m_device->setLateDelayMs(80);
        m_device->setAnswer(UpgEnter, SimUpgradeDevice::Answer::Late);
        send(UpgradeReport(UpgEnter));
        // The answer is due 80 ms after the request: this wait ends at 40 ms with nothing, and the
        // next one receives it.
        QVERIFY(reply(40).isEmpty());
        QVERIFY(UpgradeReport::isAccepted(reply(200), UpgEnter));
    }

    // Leaving the bus on restart: handles fail at once, enumeration omits the device for a while.
    void vanishOnRestart()
    {
        HidBackend::setCurrent(m_backend.get());
        m_device->setAbsentMs(150);
        m_device->setAnswer(UpgRestart, SimUpgradeDevice::Answer::Vanish);
        send(UpgradeReport(UpgRestart));
        QByteArray buffer(65, '\0');
        // Calls readTimeout() directly because -1, a failed handle, must not be mistaken for the 0
        // of a time-out.
        QCOMPARE(m_backend->readTimeout(m_handle, reinterpret_cast<uchar *>(buffer.data()), 65, 50), -1);
        QVERIFY(UsbGlobal::enumerateAdapters().isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(UsbGlobal::enumerateAdapters().size(), 1, 2000);
    }

    // The search's jump to the program is answered even when the upgrade's restart is set to fail.
    void searchRestartIsAnswered()
    {
        m_device->setAnswer(UpgRestart, SimUpgradeDevice::Answer::Vanish);
        // This restart carries an address, unlike the plain one in vanishOnRestart(), and the
        // Vanish answer does not apply to it.
        send(UpgradeReport::withAddress(UpgRestart, 0x08004000));
        QVERIFY(UpgradeReport::isAccepted(reply(), UpgRestart));
        QVERIFY(m_device->isPresent());
        QCOMPARE(m_device->restartAddresses(), QList<quint32>{0x08004000});
    }

    void failWriteAfterPieces()
    {
        m_device->setFailWriteAfterPieces(2);
        send(UpgradeReport::withAddress(UpgBlockAddress, 0));
        reply();
        send(UpgradeReport::blockData(QByteArray(60, 'a')));
        send(UpgradeReport::blockData(QByteArray(60, 'a')));
        // The third piece bypasses send(), which would demand that all 65 bytes were written.
        const UpgradeReport third = UpgradeReport::blockData(QByteArray(60, 'a'));
        QCOMPARE(m_backend->write(m_handle, third.data(), 65), -1);
    }

    // The library may list one adapter twice; both entries open the same device.
    void duplicateEnumeration()
    {
        HidBackend::setCurrent(m_backend.get());
        m_backend->addDevice(m_device);
        const auto adapters = UsbGlobal::enumerateAdapters();
        QCOMPARE(adapters.size(), 2);
        QCOMPARE(adapters.at(0).serialNumber, adapters.at(1).serialNumber);
        const std::wstring serial = Serial.toStdWString();
        hid_device *second = m_backend->open(Vid, Pid, serial.c_str());
        QVERIFY(second);
        QCOMPARE(m_device->maxOpenHandles(), 2);
        send(UpgradeReport(UpgQueryInfo));
        const UpgradeReport query(UpgQueryInfo);
        QCOMPARE(m_backend->write(second, query.data(), 65), 65);
        const auto reports = m_device->reports();
        // One write through each handle; neither reply has been read, so the list holds nothing
        // else.
        QCOMPARE(reports.size(), 2);
        QVERIFY(reports.at(0).handle != reports.at(1).handle);
        m_backend->close(second);
        QCOMPARE(m_device->openHandleCount(), 1);
    }
};

QTEST_GUILESS_MAIN(tst_SimUpgradeDevice)
#include "tst_simupgradedevice.moc"
