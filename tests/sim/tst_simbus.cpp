/*
 * Builds a simulated HID bus from JSON text and runs the adapter listing and the upgrade worker
 * against it. A test fills a SimHidBackend, makes it the current HidBackend, and only then calls
 * code that looks the backend up; query() is given the backend directly and does not need that
 * step. The upgrade test follows a package from its blocks through the worker thread into the
 * device's image, then asks the device for its version.
 */
#include "comm/CommStatus.h"
#include "comm/UsbGlobal.h"
#include "sim/SimAdapter.h"
#include "sim/SimBus.h"
#include "sim/SimHidBackend.h"
#include "sim/SimUpgradeDevice.h"
#include "tests/upgrade/UpgradeFixture.h"
#include "upgrade/core/UpdateManege.h"
#include "upgrade/core/UpgradePackage.h"

#include <QFile>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

// The adapter comes first on the bus and the boot loader second, and the tests pick them by these
// positions.
const QByteArray BusWithUpgradeDevice = R"({
  "adapters": [
    {"serial": "VZADP0001", "name": "VUD-USB-A1", "status": 23,
     "modules": [{"ident": "#00003101", "station": 1, "uuid": "5a0131010000000000000001", "model": "VZ-DI16", "in": 16}]}
  ],
  "upgradeDevices": [
    {"serial": "VZBOOT0001", "manufacturer": "VozaVUD", "product": "VozaVUD USB Adapter", "info": "VUD-USB-A1",
     "hardware": 258, "boot": "B1.0.3", "app": "V2.0.0"}
  ]
})";
const QString BootSerial = QStringLiteral("VZBOOT0001");

// The query reply bytes the search reads: hardware id, Boot and App versions, information text.
QByteArray query(const std::shared_ptr<SimHidBackend> &backend, const QString &serial)
{
    const std::wstring wide = serial.toStdWString();
    hid_device *handle = backend->open(AdapterVendorId, AdapterProductId, wide.c_str());
    // An empty result stands for a device that could not be opened as well as for one that did not
    // reply within 200 ms.
    if (!handle)
        return QByteArray();
    const UpgradeReport report(UpgQueryInfo);
    backend->write(handle, report.data(), UsbCommunication::ReportSize);
    QByteArray reply(UsbCommunication::ReportSize, '\0');
    const int n = backend->readTimeout(handle, reinterpret_cast<uchar *>(reply.data()), reply.size(), 200);
    backend->close(handle);
    return n > 0 ? reply.left(n) : QByteArray();
}

// The device is placed alone on a private bus, so the current backend is neither needed nor
// changed.
QByteArray queryOf(const std::shared_ptr<SimUpgradeDevice> &device)
{
    auto backend = std::make_shared<SimHidBackend>();
    backend->addDevice(device);
    return query(backend, device->serialText());
}

} // namespace

// The bus file is what the simulated program runs on; an adapter held in its boot loader, described
// in it, must be found and upgraded the way the upgrade finds and upgrades a real one.
class tst_SimBus : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this after each test, a failed one included. The current backend is a plain
    // pointer to an object owned by the test body, so leaving it set would let it dangle into the
    // next test.
    void cleanup() { HidBackend::setCurrent(nullptr); }

    void upgradeDeviceIsListedWithTheAdapterIds()
    {
        auto backend = std::make_shared<SimHidBackend>();
        QString error;
        QVERIFY(SimBus::addFromJson(*backend, BusWithUpgradeDevice, &error));
        QVERIFY(error.isEmpty());
        HidBackend::setCurrent(backend.get());

        const QList<UsbDeviceInfo> listed = UsbGlobal::enumerateAdapters();
        QCOMPARE(listed.size(), 2);
        QCOMPARE(listed.at(0).serialNumber, QStringLiteral("VZADP0001"));
        QCOMPARE(listed.at(1).serialNumber, BootSerial);
        QCOMPARE(listed.at(1).vendorId, AdapterVendorId);
        QCOMPARE(listed.at(1).productId, AdapterProductId);
        QCOMPARE(listed.at(1).product, QStringLiteral("VozaVUD USB Adapter"));
        QCOMPARE(listed.at(1).manufacturer, QStringLiteral("VozaVUD"));

        // The adapter still answers the adapter frames; only the boot loader answers the query.
        QVERIFY(std::dynamic_pointer_cast<SimAdapter>(backend->devices().at(0)));
        QCOMPARE(query(backend, QStringLiteral("VZADP0001")), QByteArray());
        // The values come from the JSON: hardware 258 is 01 02, high byte first; B1.0.3 is the
        // letter 42 with 01 00 03; V2.0.0 is 56 with 02 00 00. The text follows at byte 14, and
        // zeros fill the report to 64 bytes.
        const QByteArray expected = QByteArray::fromHex("5AB0FF0001024201000356020000") + "VUD-USB-A1";
        QCOMPARE(query(backend, BootSerial), expected.leftJustified(64, '\0'));
    }

    void wholePackageUpgradesThroughTheBackend()
    {
        auto backend = std::make_shared<SimHidBackend>();
        QVERIFY(SimBus::addFromJson(*backend, BusWithUpgradeDevice));
        HidBackend::setCurrent(backend.get());
        auto device = std::dynamic_pointer_cast<SimUpgradeDevice>(backend->devices().at(1));
        QVERIFY(device);

        // The header plus 2500 body bytes takes three blocks of 1024. The version 2.3.4 differs
        // from the 2.0.0 in the bus text, so the last query can tell that the new program is
        // running.
        const QByteArray file = UpgradeFixture::makePackage(UpgradeFixture::patternBody(2500), 2500, 2500,
                                                            "VUD-ADAPTER", "APP 2.3.4");
        UpgradePackage package;
        QCOMPARE(package.checkPackageData(file), UpgradePackage::Check::Accepted);

        // Qt can queue an argument of this type between threads only once the type is registered.
        qRegisterMetaType<Update>("Update");
        auto *worker = new UpdateManege;
        worker->setTimings(UpgradeFixture::shortTimings(3, 80));
        worker->setDeviceMac(BootSerial);
        worker->setDeviceName(QStringLiteral("VUD-USB-A1"));
        worker->setDeviceRow(0);
        // Device, timings and blocks are all set before sigUpdate is emitted, since that signal
        // starts the run.
        worker->setBlocks(package.packageBlocks());
        QSignalSpy progress(worker, &UpdateManege::sigUpdateProcess);
        QSignalSpy failed(worker, &UpdateManege::sigUpdateFailed);
        QSignalSpy errors(worker, &UsbCommunication::sigError);
        QSignalSpy connectFailed(worker, &UpdateManege::sigConnectFailed);
        // QPointer turns null if the thread object is deleted, so the wait below does not touch a
        // dead thread. The spies keep their own records and can be read after the worker has gone.
        QPointer<QThread> thread = worker->workerThread();
        emit worker->sigUpdate(1, AdapterVendorId, AdapterProductId, BootSerial);

        QTRY_VERIFY_WITH_TIMEOUT(thread.isNull() || thread->isFinished(), 10000);
        QVERIFY(failed.isEmpty() && errors.isEmpty() && connectFailed.isEmpty());
        QVERIFY(!progress.isEmpty());
        // A completed run ends with the value 101, not 100.
        QCOMPARE(progress.last().at(1).toInt(), 101);

        // Block after block from the start address: the file itself, then the 0xFF fill.
        const QMap<quint32, QByteArray> image = device->image();
        QCOMPARE(image.size(), 3);
        QByteArray received;
        quint32 address = image.firstKey();
        // QMap iterates by ascending address, so stepping by 1024 proves that the blocks adjoin
        // without a gap, in whatever order they arrived.
        for (auto it = image.cbegin(); it != image.cend(); ++it, address += 1024) {
            QCOMPARE(it.key(), address);
            received += it.value();
        }
        QCOMPARE(received.left(file.size()), file);
        QCOMPARE(received.mid(UpgradePackageHeader::Size, 2500), UpgradeFixture::patternBody(2500));
        QCOMPARE(received.mid(file.size()), QByteArray(3 * 1024 - file.size(), char(0xFF)));
        QCOMPARE(device->protocolErrors(), 0);
        // The worker must have closed its handle by the time its thread ends.
        QCOMPARE(device->openHandleCount(), 0);

        // The restarted program reports the version it was given.
        QCOMPARE(query(backend, BootSerial).mid(10, 4), QByteArray::fromHex("56020304"));
        // Polled rather than compared once, as the last reference may be released slightly after
        // the thread has finished.
        QTRY_COMPARE(UsbGlobal::hidRuntimeReferences(), 0);
    }

    void invalidTextAddsNothing()
    {
        SimHidBackend backend;
        QString error;
        // The array is never closed, so parsing fails as a whole: the call returns false, sets the
        // error text and leaves the bus empty.
        QVERIFY(!SimBus::addFromJson(backend, "{\"upgradeDevices\": [", &error));
        QVERIFY(!error.isEmpty());
        QVERIFY(backend.devices().isEmpty());
    }

    void sampleBusOffersAnUpgradeDevice()
    {
        // The macro is a string literal joined to the path at compile time, so the test reads the
        // source tree whatever its working directory.
        QFile file(QStringLiteral(VOZAVUD_SOURCE_DIR "/sim/sample-bus.json"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray json = file.readAll();
        QString error;
        QVERIFY(!SimBus::adaptersFromJson(json, &error).isEmpty());
        QVERIFY(error.isEmpty());
        const QList<std::shared_ptr<SimUpgradeDevice>> devices = SimBus::upgradeDevicesFromJson(json);
        QVERIFY(!devices.isEmpty());
        for (const auto &device : devices) {
            QCOMPARE(device->vendorId, AdapterVendorId);
            QCOMPARE(device->productId, AdapterProductId);
            // query() opens a device by its serial number, so a device without one could not be
            // addressed.
            QVERIFY(!device->serialText().isEmpty());
        }

        // The package that ships beside it is accepted and newer than the program the device runs,
        // so the dialog upgrades it without a question.
        UpgradePackage package;
        QCOMPARE(package.checkPackage(QStringLiteral(VOZAVUD_SOURCE_DIR "/sim/sample-firmware.qpk")),
                 UpgradePackage::Check::Accepted);
        // 2.1.0 is compared with the 56 02 00 00 that the first device reports, which is 2.0.0.
        QCOMPARE(package.packageVersion(), QStringLiteral("2.1.0"));
        const QByteArray reply = queryOf(devices.first());
        QCOMPARE(reply.mid(10, 4), QByteArray::fromHex("56020000"));
    }
};

QTEST_GUILESS_MAIN(tst_SimBus)
#include "tst_simbus.moc"
