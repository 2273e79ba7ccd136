#pragma once
#include "comm/HidBackend.h"

#include <QList>
#include <QMutex>
#include <QString>

#include <map>
#include <memory>
#include <string>

class SimHidDevice;

// The simulated USB bus: answers the hidapi calls from the devices plugged into it.
class SimHidBackend : public HidBackend
{
public:
    SimHidBackend();
    ~SimHidBackend() override;

    // Devices are listed in the order they were added; the same device may be added twice to make
    // the library list it twice.
    void addDevice(std::shared_ptr<SimHidDevice> device);
    void removeAllDevices();
    QList<std::shared_ptr<SimHidDevice>> devices() const;

    void setInitFails(bool fails);
    int initCalls() const;
    int exitCalls() const;
    int openCalls() const;
    int closeCalls() const;
    int openHandles() const;
    void resetCounters();

    // The device behind a handle, for tests that look at what a handle wrote.
    std::shared_ptr<SimHidDevice> deviceOf(hid_device *handle) const;
    static int handleId(hid_device *handle);

    int init() override;
    int exit() override;
    hid_device_info *enumerate(unsigned short vendorId, unsigned short productId) override;
    void freeEnumeration(hid_device_info *devices) override;
    hid_device *open(unsigned short vendorId, unsigned short productId, const wchar_t *serial) override;
    int write(hid_device *device, const unsigned char *data, size_t length) override;
    int readTimeout(hid_device *device, unsigned char *data, size_t length, int milliseconds) override;
    const wchar_t *error(hid_device *device) override;
    void close(hid_device *device) override;

private:
    struct Handle;
    void setError(Handle *handle, const std::wstring &text);
    mutable QMutex m_mutex;
    QList<std::shared_ptr<SimHidDevice>> m_devices;
    std::map<Handle *, std::unique_ptr<Handle>> m_handles;
    std::wstring m_globalError;
    bool m_initFails = false;
    int m_init = 0, m_exit = 0, m_open = 0, m_close = 0, m_nextHandle = 1;
};
