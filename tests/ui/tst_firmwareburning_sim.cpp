/*
 * Runs the upgrade dialog against a simulated HID backend filled from JSON text, with real button
 * clicks and package files in a temporary directory. Each test makes its backend the current one,
 * lets the dialog search it, reads the result table and then presses a row's button. The simulated
 * devices record the reports and the image they receive, so the verdict rests on traffic as well
 * as on what the dialog shows. Teardown has an order: the dialog goes first, then deferred
 * deletions run and the HID runtime references must reach zero, and last the current backend is
 * reset, because it points to a local of the test.
 */
#include "comm/UsbDevice.h"
#include "comm/UsbGlobal.h"
#include "sim/SimBus.h"
#include "sim/SimHidBackend.h"
#include "sim/SimUpgradeDevice.h"
#include "tests/support/NotifyRecorder.h"
#include "tests/upgrade/UpgradeFixture.h"
#include "upgrade/FirmwareBurning.h"

#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// A bus as the simulated program reads it: one adapter on its bus, one adapter in its boot loader.
const QByteArray Bus = R"({
  "adapters": [{"serial": "VZADP0001", "name": "VUD-USB-A1", "status": 23, "modules": []}],
  "upgradeDevices": [{"serial": "VZBOOT0001", "info": "VUD-USB-A1", "hardware": 258, "boot": "B1.0.3", "app": "V2.0.0"}]
})";
// Both serials repeat values in Bus, and the tests find devices and table rows by them, so they
// have to change together.
const QString BootSerial = QStringLiteral("VZBOOT0001");
const QString AdapterSerial = QStringLiteral("VZADP0001");

// Upgrade reports (marker 0x5A after the report id) the host wrote to a device.
int upgradeReportsTo(const SimHidDevice &device, quint8 command = 0)
{
    int count = 0;
    // Byte 0 is the report id, so the marker is at index 1 and the command at index 2; the size
    // check comes first because reading index 2 needs three bytes. With command 0 the last
    // condition is true at once and all upgrade reports from the host count.
    for (const SimHidDevice::Report &r : device.reports())
        if (r.fromHost && r.data.size() > 2 && quint8(r.data.at(1)) == 0x5A
            && (command == 0 || quint8(r.data.at(2)) == command))
            ++count;
    return count;
}

} // namespace

// The upgrade dialog against a backend made from a bus file, as in the simulated program.
class tst_FirmwareBurningSim : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Kept so that cleanupTestCase can leave the temporary directory before m_dir removes it; some
    // platforms refuse to delete the current directory.
    QString m_oldDir;

    // A missing item reads as empty text. That covers row -1 too, so a failed rowOf() ends in a
    // failed comparison and not in a null dereference.
    static QString cell(const QTableWidget *table, int row, int column)
    {
        const QTableWidgetItem *item = table->item(row, column);
        return item ? item->text() : QString();
    }
    static int rowOf(const QTableWidget *table, const QString &serial)
    {
        for (int row = 0; row < table->rowCount(); ++row)
            if (cell(table, row, FirmwareBurning::ColMac) == serial)
                return row;
        return -1;
    }
    // Compares just the end of an entry, so whatever text stands in front of the message does not
    // matter.
    static bool logHas(const FirmwareBurning &dialog, const QString &tail)
    {
        const QListWidget *list = dialog.findChild<QListWidget *>(QStringLiteral("listWidget"));
        for (int i = 0; i < list->count(); ++i)
            if (list->item(i)->text().endsWith(tail))
                return true;
        return false;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // ./path.ini belongs to the test.
        m_oldDir = QDir::currentPath();
        QVERIFY(QDir::setCurrent(m_dir.path()));
    }
    void cleanupTestCase()
    {
        QDir::setCurrent(m_oldDir);
        HidBackend::setCurrent(nullptr);
    }

    // A device an adapter tab holds open is neither questioned by the search nor upgraded.
    void leavesDevicesOfSessionsAlone()
    {
        SimHidBackend backend;
        QVERIFY(SimBus::addFromJson(backend, Bus));
        HidBackend::setCurrent(&backend);
        std::shared_ptr<SimHidDevice> adapter = backend.devices().first();
        // The upgrade device is the last one on the bus. The cast gives null for another kind of
        // device, which the check below catches.
        auto boot = std::dynamic_pointer_cast<SimUpgradeDevice>(backend.devices().last());
        QVERIFY(adapter && boot);
        QCOMPARE(adapter->serialText(), AdapterSerial);

        const QString path = m_dir.filePath(QStringLiteral("held.qpk"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(UpgradeFixture::makePackage(UpgradeFixture::patternBody(600), 600, 600, "VUD-ADAPTER", "APP 3.0.0"));
        // Closing writes out the buffered bytes; loadPackage() opens the same path later and needs
        // the whole package there.
        file.close();

        NotifyRecorder notify;
        {
            // The session's own connection to its adapter.
            UsbDevice session;
            QCOMPARE(session.open(AdapterVendorId, AdapterProductId, AdapterSerial), 0);
            // Cleared after the open, so that the count of 0 expected below speaks of the search
            // alone.
            adapter->clearReports();
            QStringList held{AdapterSerial};

            FirmwareBurning dialog;
            dialog.setTimings(UpgradeFixture::shortTimings(3, 80, 30));
            // Captures the list by reference: a serial appended to held later is seen by the
            // dialog without setting the function again.
            dialog.setSessionSerials([&held] { return held; });
            auto *table = dialog.findChild<QTableWidget *>(QStringLiteral("tableWidget"));
            dialog.on_pushButton_2_clicked();
            // Two devices are on the bus and one is held, which leaves one row.
            QCOMPARE(table->rowCount(), 1);
            QCOMPARE(rowOf(table, AdapterSerial), -1);
            QVERIFY(rowOf(table, BootSerial) >= 0);
            QCOMPARE(upgradeReportsTo(*adapter), 0);
            QVERIFY(logHas(dialog, "MAC:" + AdapterSerial));
            QVERIFY(upgradeReportsTo(*boot, UpgQueryInfo) > 0);

            // A session that opened the device after the search: its row refuses to start.
            held << BootSerial;
            // The search has just queried this device; without clearing, those reports would spoil
            // the zero check after the refused start.
            boot->clearReports();
            QVERIFY(dialog.loadPackage(path));
            const int row = rowOf(table, BootSerial);
            qobject_cast<QPushButton *>(table->cellWidget(row, FirmwareBurning::ColButton))->click();
            QCOMPARE(dialog.liveWorkerCount(), 0);
            QCOMPARE(notify.texts(QStringLiteral("message")),
                     QStringList{"VUD-USB-A1 (MAC:" + BootSerial + ") 正被适配器页面使用,请先关闭该页面再升级! "});
            // Gives a worker started by mistake 100 ms to send something before the reports are
            // counted.
            QTest::qWait(100);
            QCOMPARE(upgradeReportsTo(*boot), 0);
            QVERIFY(boot->image().isEmpty());
            session.close();
        }
        // Runs pending deleteLater() calls now, without returning to an event loop, so that
        // objects still holding the HID runtime can let go of it.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QTRY_COMPARE(UsbGlobal::hidRuntimeReferences(), 0);
        HidBackend::setCurrent(nullptr);
    }

    void upgradesTheDeviceOfTheBusFile()
    {
        SimHidBackend backend;
        QVERIFY(SimBus::addFromJson(backend, Bus));
        HidBackend::setCurrent(&backend);
        auto device = std::dynamic_pointer_cast<SimUpgradeDevice>(backend.devices().last());
        QVERIFY(device);

        const QString path = m_dir.filePath(QStringLiteral("sim.qpk"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        const QByteArray package = UpgradeFixture::makePackage(UpgradeFixture::patternBody(1500), 1500, 1500,
                                                               "VUD-ADAPTER", "APP 3.0.0");
        file.write(package);
        file.close();

        NotifyRecorder notify;
        {
            FirmwareBurning dialog;
            dialog.setTimings(UpgradeFixture::shortTimings(3, 80, 30));
            auto *table = dialog.findChild<QTableWidget *>(QStringLiteral("tableWidget"));
            auto *search = dialog.findChild<QPushButton *>(QStringLiteral("pushButton_2"));
            QVERIFY(table && search);

            dialog.on_pushButton_2_clicked();
            // No session serials are set in this test, so both devices of the bus are listed.
            QCOMPARE(table->rowCount(), 2);
            const int row = rowOf(table, BootSerial);
            QVERIFY(row >= 0);
            QCOMPARE(cell(table, row, 1), QStringLiteral("VUD-USB-A1"));
            QCOMPARE(cell(table, row, 4), QStringLiteral("V2.0.0"));

            QVERIFY(dialog.loadPackage(path));
            auto *start = qobject_cast<QPushButton *>(table->cellWidget(row, FirmwareBurning::ColButton));
            QVERIFY(start);
            start->click();
            const QString finished = "VUD-USB-A1 (MAC:" + BootSerial + ") 程序升级完成!";
            QTRY_VERIFY_WITH_TIMEOUT(logHas(dialog, finished), 10000);
            // The finished entry may appear before the worker is gone, so the end of the worker
            // and the re-enabled search button are awaited separately.
            QTRY_VERIFY_WITH_TIMEOUT(search->isEnabled() && dialog.liveWorkerCount() == 0, 3000);
            QVERIFY(notify.calls.isEmpty());

            QByteArray received;
            for (const QByteArray &block : device->image())
                received += block;
            QCOMPARE(received, QByteArray(dialog.package().packageBlocks().join()));
            // The blocks may run past the end of the package, so only the first package.size()
            // bytes are compared with the file.
            QCOMPARE(received.left(package.size()), package);

            // A new search sees the program it was given.
            QTRY_COMPARE(UsbGlobal::hidRuntimeReferences(), 0);
            dialog.on_pushButton_2_clicked();
            // The row showed V2.0.0 before; the package carries "APP 3.0.0", so the new value
            // proves that the device now reports the new program.
            QCOMPARE(cell(table, rowOf(table, BootSerial), 4), QStringLiteral("V3.0.0"));
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QTRY_COMPARE(UsbGlobal::hidRuntimeReferences(), 0);
        HidBackend::setCurrent(nullptr);
    }
};

// The class with Q_OBJECT is defined in this source file, so the moc output has to be included
// after it.
QTEST_MAIN(tst_FirmwareBurningSim)
#include "tst_firmwareburning_sim.moc"
