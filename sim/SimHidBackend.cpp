/*
 * Answers the hidapi calls in memory from a list of simulated devices. open picks a device and
 * records a Handle in m_handles, whose address goes to the caller as the opaque hid_device
 * pointer; later calls find the device again through that map. m_mutex guards the list, the
 * handles, the counters and the error texts. It is released before a device handles a read, a
 * write or an open or close notice, so a read that blocks on one handle does not hold up the rest
 * of the bus.
 */
#include "sim/SimHidBackend.h"

#include "sim/SimHidDevice.h"

#include <QMutexLocker>

#include <cstring>

// Shares ownership of the device, which therefore outlives its removal from the bus while a handle
// is open. Ids start at 1, leaving 0 for a null handle.
struct SimHidBackend::Handle
{
    int id = 0;
    std::shared_ptr<SimHidDevice> device;
    std::wstring error;
};

namespace {
wchar_t *copyWide(const std::optional<std::wstring> &text)
{
    if (!text)
        return nullptr;
    // The extra element holds the terminating zero, so an empty text still gives a string, while
    // an unset one stays null.
    auto *copy = new wchar_t[text->size() + 1];
    std::wmemcpy(copy, text->c_str(), text->size() + 1);
    return copy;
}
} // namespace

SimHidBackend::SimHidBackend() = default;
SimHidBackend::~SimHidBackend() = default;

void SimHidBackend::addDevice(std::shared_ptr<SimHidDevice> device)
{
    QMutexLocker lock(&m_mutex);
    m_devices.append(std::move(device));
}

void SimHidBackend::removeAllDevices()
{
    QMutexLocker lock(&m_mutex);
    // Handles may still be open: marking the device absent wakes their blocked reads and makes
    // further traffic fail. The device lock is taken under the backend lock here, so that order
    // must hold everywhere.
    for (const auto &d : m_devices)
        d->setPresent(false);
    m_devices.clear();
}

QList<std::shared_ptr<SimHidDevice>> SimHidBackend::devices() const
{
    QMutexLocker lock(&m_mutex);
    return m_devices;
}

void SimHidBackend::setInitFails(bool fails)
{
    QMutexLocker lock(&m_mutex);
    m_initFails = fails;
}

int SimHidBackend::initCalls() const { QMutexLocker lock(&m_mutex); return m_init; }
int SimHidBackend::exitCalls() const { QMutexLocker lock(&m_mutex); return m_exit; }
int SimHidBackend::openCalls() const { QMutexLocker lock(&m_mutex); return m_open; }
int SimHidBackend::closeCalls() const { QMutexLocker lock(&m_mutex); return m_close; }
int SimHidBackend::openHandles() const { QMutexLocker lock(&m_mutex); return int(m_handles.size()); }

void SimHidBackend::resetCounters()
{
    QMutexLocker lock(&m_mutex);
    // m_nextHandle keeps counting, so ids stay distinct across a reset.
    m_init = m_exit = m_open = m_close = 0;
}

std::shared_ptr<SimHidDevice> SimHidBackend::deviceOf(hid_device *handle) const
{
    QMutexLocker lock(&m_mutex);
    auto it = m_handles.find(reinterpret_cast<Handle *>(handle));
    return it == m_handles.end() ? nullptr : it->second->device;
}

// Follows the pointer without a lookup, so a non-null handle must still be open.
int SimHidBackend::handleId(hid_device *handle)
{
    return handle ? reinterpret_cast<Handle *>(handle)->id : 0;
}

int SimHidBackend::init()
{
    QMutexLocker lock(&m_mutex);
    ++m_init;
    if (m_initFails) {
        m_globalError = L"simulated hid_init failure";
        return -1;
    }
    return 0;
}

int SimHidBackend::exit()
{
    QMutexLocker lock(&m_mutex);
    ++m_exit;
    return 0;
}

hid_device_info *SimHidBackend::enumerate(unsigned short vendorId, unsigned short productId)
{
    QMutexLocker lock(&m_mutex);
    hid_device_info *head = nullptr;
    hid_device_info **tail = &head;
    int index = 0;
    for (const auto &d : m_devices) {
        // Counted before the filters, so a path reflects the position in the list: with the second
        // of three devices absent, the third is still sim:3.
        ++index;
        if (!d->isPresent())
            continue;
        // Zero matches any id here, while open compares both ids exactly.
        if ((vendorId && d->vendorId != vendorId) || (productId && d->productId != productId))
            continue;
        auto *info = new hid_device_info();
        const std::string path = "sim:" + std::to_string(index);
        info->path = new char[path.size() + 1];
        std::memcpy(info->path, path.c_str(), path.size() + 1);
        info->vendor_id = d->vendorId;
        info->product_id = d->productId;
        info->serial_number = copyWide(d->serial);
        info->release_number = d->releaseNumber;
        info->manufacturer_string = copyWide(d->manufacturer);
        info->product_string = copyWide(d->product);
        info->interface_number = -1;
        *tail = info;
        tail = &info->next;
    }
    return head;
}

void SimHidBackend::freeEnumeration(hid_device_info *devices)
{
    while (devices) {
        hid_device_info *next = devices->next;
        delete[] devices->path;
        delete[] devices->serial_number;
        delete[] devices->manufacturer_string;
        delete[] devices->product_string;
        delete devices;
        devices = next;
    }
}

hid_device *SimHidBackend::open(unsigned short vendorId, unsigned short productId, const wchar_t *serial)
{
    std::shared_ptr<SimHidDevice> device;
    int id = 0;
    Handle *raw = nullptr;
    {
        QMutexLocker lock(&m_mutex);
        ++m_open;
        // The first present match wins; if it is set to fail, the open fails without trying a
        // later one.
        for (const auto &d : m_devices) {
            if (!d->isPresent() || d->vendorId != vendorId || d->productId != productId)
                continue;
            // A null serial accepts any device, but a device without a serial cannot match a
            // requested one.
            if (serial && (!d->serial || *d->serial != serial))
                continue;
            device = d;
            break;
        }
        if (!device || device->openFails()) {
            m_globalError = device ? L"simulated open failure" : L"device not found";
            return nullptr;
        }
        auto handle = std::make_unique<Handle>();
        handle->id = id = m_nextHandle++;
        handle->device = device;
        raw = handle.get();
        m_handles.emplace(raw, std::move(handle));
    }
    device->onOpened(id);
    return reinterpret_cast<hid_device *>(raw);
}

int SimHidBackend::write(hid_device *device, const unsigned char *data, size_t length)
{
    std::shared_ptr<SimHidDevice> d = deviceOf(device);
    if (!d)
        return -1;
    const int result = d->hostWrite(handleId(device), data, length);
    if (result < 0)
        setError(reinterpret_cast<Handle *>(device), L"simulated write error");
    return result;
}

int SimHidBackend::readTimeout(hid_device *device, unsigned char *data, size_t length, int milliseconds)
{
    std::shared_ptr<SimHidDevice> d = deviceOf(device);
    if (!d)
        return -1;
    const int result = d->hostRead(handleId(device), data, length, milliseconds);
    if (result < 0)
        setError(reinterpret_cast<Handle *>(device), L"simulated read error");
    return result;
}

void SimHidBackend::setError(Handle *handle, const std::wstring &text)
{
    QMutexLocker lock(&m_mutex);
    // Looked up again because the handle may have been closed while the device was working.
    auto it = m_handles.find(handle);
    if (it != m_handles.end())
        it->second->error = text;
}

// A null handle asks for the text of a failed init or open. The result points into the stored
// string, so it lasts only until that text changes or the handle is closed.
const wchar_t *SimHidBackend::error(hid_device *device)
{
    QMutexLocker lock(&m_mutex);
    if (!device)
        return m_globalError.c_str();
    auto it = m_handles.find(reinterpret_cast<Handle *>(device));
    return it == m_handles.end() ? L"invalid handle" : it->second->error.c_str();
}

void SimHidBackend::close(hid_device *device)
{
    std::unique_ptr<Handle> handle;
    {
        QMutexLocker lock(&m_mutex);
        ++m_close;
        auto it = m_handles.find(reinterpret_cast<Handle *>(device));
        if (it == m_handles.end())
            return;
        // Taking the Handle out of the map keeps it and its device alive for the unlocked onClosed
        // call below.
        handle = std::move(it->second);
        m_handles.erase(it);
    }
    handle->device->onClosed(handle->id);
}
