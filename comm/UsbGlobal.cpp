/*
 * Keeps one process-wide reference count on the HID library and lists attached adapters through
 * it. The first acquire that succeeds initialises the backend and the last release shuts it down,
 * both under one mutex. Each enumeration holds a reference of its own while it runs, so it works
 * whether or not a connection already holds the library.
 */
#include "comm/UsbGlobal.h"

#include "comm/CommStatus.h"
#include "comm/HidBackend.h"

#include <QMutex>
#include <QMutexLocker>

namespace {
QMutex &runtimeMutex()
{
    // A function-local static is constructed thread-safely on first use, so the order of static
    // initialisation does not matter.
    static QMutex mutex;
    return mutex;
}
int g_runtimeCount = 0;
} // namespace

UsbGlobal::UsbGlobal(QObject *parent) : QObject(parent) {}

// Each true result must be paired with one releaseHidRuntime(); after false no reference is held.
bool UsbGlobal::acquireHidRuntime()
{
    QMutexLocker lock(&runtimeMutex());
    HidBackend *backend = HidBackend::current();
    if (!backend)
        return false;
    if (g_runtimeCount > 0) {
        ++g_runtimeCount;
        return true;
    }
    // Runs under the mutex, so a second thread waits for the result instead of initialising as
    // well.
    if (backend->init() != 0)
        return false;
    g_runtimeCount = 1;
    return true;
}

void UsbGlobal::releaseHidRuntime()
{
    QMutexLocker lock(&runtimeMutex());
    if (g_runtimeCount <= 0)
        return;
    if (--g_runtimeCount == 0) {
        if (HidBackend *backend = HidBackend::current())
            backend->exit();
    }
}

int UsbGlobal::hidRuntimeReferences()
{
    QMutexLocker lock(&runtimeMutex());
    return g_runtimeCount;
}

QString UsbGlobal::fromWide(const wchar_t *text)
{
    return text ? QString::fromWCharArray(text) : QString();
}

QList<UsbDeviceInfo> UsbGlobal::enumerateAdapters()
{
    QList<UsbDeviceInfo> result;
    if (!acquireHidRuntime())
        return result;
    HidBackend *backend = HidBackend::current();
    hid_device_info *devices = backend->enumerate(AdapterVendorId, AdapterProductId);
    for (hid_device_info *d = devices; d; d = d->next) {
        UsbDeviceInfo info;
        info.vendorId = d->vendor_id;
        info.productId = d->product_id;
        info.manufacturer = fromWide(d->manufacturer_string);
        info.product = fromWide(d->product_string);
        info.serialNumber = fromWide(d->serial_number);
        info.releaseNumber = d->release_number;
        result.append(info);
    }
    // The strings were copied above, and the list must go back before the release, which may shut
    // the library down.
    backend->freeEnumeration(devices);
    releaseHidRuntime();
    return result;
}

bool UsbGlobal::isDevicePresent(ushort vendorId, ushort productId, const QString &serialNumber)
{
    if (!acquireHidRuntime())
        return false;
    HidBackend *backend = HidBackend::current();
    hid_device_info *devices = backend->enumerate(vendorId, productId);
    bool found = false;
    // An entry without a serial number never matches, not even an empty serialNumber.
    for (hid_device_info *d = devices; d && !found; d = d->next)
        found = d->serial_number && fromWide(d->serial_number) == serialNumber;
    backend->freeEnumeration(devices);
    releaseHidRuntime();
    return found;
}

bool UsbGlobal::isAdapterPresent(int vendorId, int productId, const QString &serialNumber)
{
    return isDevicePresent(ushort(vendorId), ushort(productId), serialNumber);
}

bool UsbGlobal::isAdapterPresent(const QString &serialNumber)
{
    return isDevicePresent(AdapterVendorId, AdapterProductId, serialNumber);
}
