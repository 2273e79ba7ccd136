/*
 * Checks the reference-counted HID runtime, the listing and lookup of adapters built on it, the
 * loading of a simulated bus from JSON, and the default timings. init() installs an emptied
 * simulated backend, and the tests compare its init and exit counters with what UsbGlobal reports.
 * Every acquire must be paired with a release, because cleanup() expects the count to be back at
 * zero before the backend is removed.
 */
#include "comm/CommStatus.h"
#include "comm/Timings.h"
#include "comm/UsbDevice.h"
#include "comm/UsbGlobal.h"
#include "sim/SimAdapter.h"
#include "sim/SimBus.h"
#include "sim/SimHidBackend.h"

#include <QtTest>

class tst_UsbGlobal : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void referenceCount();
    void releaseAtZero();
    void failedInit();
    void enumeration();
    void presenceIsCaseSensitive();
    void enumerationWhileOpen();
    void busFromJson();
    void timingDefaults();

private:
    SimHidBackend m_backend;
};

void tst_UsbGlobal::init()
{
    m_backend.removeAllDevices();
    m_backend.setInitFails(false);
    m_backend.resetCounters();
    HidBackend::setCurrent(&m_backend);
}

void tst_UsbGlobal::cleanup()
{
    QCOMPARE(UsbGlobal::hidRuntimeReferences(), 0);
    HidBackend::setCurrent(nullptr);
}

// Only the first acquire initialises the backend and only the last release shuts it down, so
// several users can share the runtime without closing it under each other.
void tst_UsbGlobal::referenceCount()
{
    QVERIFY(UsbGlobal::acquireHidRuntime());
    QVERIFY(UsbGlobal::acquireHidRuntime());
    QCOMPARE(m_backend.initCalls(), 1);
    UsbGlobal::releaseHidRuntime();
    QCOMPARE(m_backend.exitCalls(), 0);
    UsbGlobal::releaseHidRuntime();
    QCOMPARE(m_backend.exitCalls(), 1);
}

// A release without an acquire is ignored. The count must not go negative, or the next acquire
// would not bring it to one and start the runtime.
void tst_UsbGlobal::releaseAtZero()
{
    UsbGlobal::releaseHidRuntime();
    QCOMPARE(UsbGlobal::hidRuntimeReferences(), 0);
    QCOMPARE(m_backend.exitCalls(), 0);
}

// A failed init must not be counted as a reference. An adapter is on the bus, so the empty results
// below come from the failed runtime and not from an empty list.
void tst_UsbGlobal::failedInit()
{
    m_backend.addDevice(std::make_shared<SimAdapter>(QStringLiteral("A")));
    m_backend.setInitFails(true);
    QVERIFY(!UsbGlobal::acquireHidRuntime());
    QCOMPARE(UsbGlobal::hidRuntimeReferences(), 0);
    QVERIFY(UsbGlobal::enumerateAdapters().isEmpty());
    QVERIFY(!UsbGlobal::isAdapterPresent(AdapterVendorId, AdapterProductId, QStringLiteral("A")));
    // The next acquire tries again.
    m_backend.setInitFails(false);
    QVERIFY(UsbGlobal::acquireHidRuntime());
    UsbGlobal::releaseHidRuntime();
}

// Listing keeps the backend's order and filters by vendor and product ID. Four entries are added
// and the foreign product is left out, which gives three. An adapter the backend lists twice is
// returned twice, so callers must expect duplicates.
void tst_UsbGlobal::enumeration()
{
    auto a = std::make_shared<SimAdapter>(QStringLiteral("SER-1"));
    a->releaseNumber = 0x0203;
    auto bare = std::make_shared<SimAdapter>();
    // Missing descriptor strings are legal and come back as empty strings, so the adapter is still
    // listed.
    bare->serial.reset();
    bare->manufacturer.reset();
    bare->product.reset();
    auto foreign = std::make_shared<SimAdapter>(QStringLiteral("OTHER"));
    foreign->productId = 0x1234;
    m_backend.addDevice(a);
    m_backend.addDevice(foreign);
    m_backend.addDevice(bare);
    m_backend.addDevice(a); // listed twice by the library

    const QList<UsbDeviceInfo> list = UsbGlobal::enumerateAdapters();
    QCOMPARE(list.size(), 3);
    QCOMPARE(list[0].serialNumber, QStringLiteral("SER-1"));
    QCOMPARE(list[0].manufacturer, QStringLiteral("VozaVUD"));
    QCOMPARE(list[0].vendorId, quint16(0x2E3C));
    QCOMPARE(list[0].productId, quint16(0xAF01));
    QCOMPARE(list[0].releaseNumber, quint16(0x0203));
    QVERIFY(list[1].serialNumber.isEmpty());
    QVERIFY(list[1].product.isEmpty());
    QCOMPARE(list[2].serialNumber, QStringLiteral("SER-1"));

    a->setPresent(false);
    // Both entries of the unplugged adapter disappear and the one without a serial remains.
    QCOMPARE(UsbGlobal::enumerateAdapters().size(), 1);
}

// The serial must match exactly and the product ID must match too. The form that takes just a
// serial finds the same adapter.
void tst_UsbGlobal::presenceIsCaseSensitive()
{
    m_backend.addDevice(std::make_shared<SimAdapter>(QStringLiteral("Abc-7")));
    QVERIFY(UsbGlobal::isDevicePresent(AdapterVendorId, AdapterProductId, QStringLiteral("Abc-7")));
    QVERIFY(!UsbGlobal::isDevicePresent(AdapterVendorId, AdapterProductId, QStringLiteral("ABC-7")));
    QVERIFY(!UsbGlobal::isDevicePresent(AdapterVendorId, 0x0001, QStringLiteral("Abc-7")));
    QVERIFY(UsbGlobal::isAdapterPresent(QStringLiteral("Abc-7")));
    // Non-ASCII serials survive the wide-string round trip (wchar_t is 32 bits here).
    m_backend.addDevice(std::make_shared<SimAdapter>(QStringLiteral("站-€-\U0001F600")));
    QVERIFY(UsbGlobal::isAdapterPresent(QStringLiteral("站-€-\U0001F600")));
    QCOMPARE(UsbGlobal::enumerateAdapters().last().serialNumber, QStringLiteral("站-€-\U0001F600"));
}

// Listing needs the runtime only for its own duration. With a device open the count is 1 before
// and after, and no second init takes place.
void tst_UsbGlobal::enumerationWhileOpen()
{
    m_backend.addDevice(std::make_shared<SimAdapter>(QStringLiteral("S")));
    UsbDevice device;
    QCOMPARE(device.open(AdapterVendorId, AdapterProductId, QStringLiteral("S")), 0);
    QCOMPARE(UsbGlobal::hidRuntimeReferences(), 1);
    QCOMPARE(UsbGlobal::enumerateAdapters().size(), 1);
    QCOMPARE(UsbGlobal::hidRuntimeReferences(), 1);
    QCOMPARE(m_backend.initCalls(), 1);
    device.close();
}

// Fields left out of the JSON take the simulator's defaults, such as status 0x17 for X2.
// Unparsable text gives an empty list and sets the error, and the error pointer itself may be
// omitted.
void tst_UsbGlobal::busFromJson()
{
    QString error;
    const auto adapters = SimBus::adaptersFromJson(
        R"({"adapters":[{"serial":"X1","product":"P","name":"N","status":7},{"serial":"X2"}]})", &error);
    QVERIFY(error.isEmpty());
    QCOMPARE(adapters.size(), 2);
    QCOMPARE(adapters[0]->serialText(), QStringLiteral("X1"));
    QCOMPARE(adapters[0]->statusByte(), quint8(7));
    QCOMPARE(QString::fromStdWString(*adapters[0]->product), QStringLiteral("P"));
    QCOMPARE(adapters[1]->statusByte(), quint8(0x17));
    QVERIFY(SimBus::adaptersFromJson("not json", &error).isEmpty());
    QVERIFY(!error.isEmpty());

    // The path is joined at compile time from the source directory macro, so the test does not
    // depend on the working directory.
    QFile sample(QStringLiteral(VOZAVUD_SOURCE_DIR "/sim/sample-bus.json"));
    QVERIFY(sample.open(QIODevice::ReadOnly));
    const auto shipped = SimBus::adaptersFromJson(sample.readAll());
    QVERIFY(!shipped.isEmpty());
    const QList<SimModule> modules = shipped.first()->modules();
    QCOMPARE(modules.size(), 7);
    QCOMPARE(modules[0].productCode, quint16(0x3101));
    QCOMPARE(modules[0].uuid, QByteArray::fromHex("5a0131010000000000000001"));
    QCOMPARE(int(modules[2].station), 3);
    // The expression is 2048 + 8 = 2056.
    QCOMPARE(modules[2].inputWord, quint16((16 << 7) | 8));
}

// Pins each default, so a changed value has to be changed here on purpose. The 80, 50 and 1000 ms
// values also decide the outcomes in the probe budget test of UsbDevice.
void tst_UsbGlobal::timingDefaults()
{
    // The waits the adapter and its firmware are paced for.
    const Timings &t = Timings::defaults();
    QCOMPARE(t.beforeFirstReportMs, 80);
    QCOMPARE(t.betweenReportsMs, 50);
    QCOMPARE(t.beforeReadMs, 50);
    QCOMPARE(t.probeWriteReserveMs, 1000);
    QCOMPARE(t.hidInitWaitMs, 5000);
    QCOMPARE(t.hidInitBudgetMs, 20000);
    QCOMPARE(t.probeMaxMs, 3000);
    QCOMPARE(t.probeFirstBackoffMs, 1000);
    QCOMPARE(t.probeLaterBackoffMs, 5000);
    QCOMPARE(t.reopenCheckMs, 1000);
    QCOMPARE(t.requestTimeoutMs, 5010);
    QCOMPARE(t.pollPeriodMs, 3000);
    QCOMPARE(t.ioPeriodMs, 100);
    QCOMPARE(t.afterAddressPollMs, 5000);
    QCOMPARE(t.powerReadTimeoutMs, 10000);
    QCOMPARE(t.busyWaitLimitMs, 29999);
    QCOMPARE(t.basicInfoApplyMs, 6000);
    QCOMPARE(t.upgradeBeforeAckWriteMs, 50);
    QCOMPARE(t.upgradeReadTimeoutMs, 500);
    QCOMPARE(t.upgradeAfterRestartMs, 5000);
}

QTEST_GUILESS_MAIN(tst_UsbGlobal)
#include "tst_usbglobal.moc"
