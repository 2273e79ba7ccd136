#pragma once
#include <cstddef>
#include <hidapi.h>

// The hidapi calls the program makes, behind one seam so a simulated bus can stand in for the
// hardware. The backend is chosen once at start-up, before any thread uses it.
class HidBackend
{
public:
    virtual ~HidBackend() = default;
    virtual int init() = 0;
    virtual int exit() = 0;
    virtual hid_device_info *enumerate(unsigned short vendorId, unsigned short productId) = 0;
    virtual void freeEnumeration(hid_device_info *devices) = 0;
    virtual hid_device *open(unsigned short vendorId, unsigned short productId, const wchar_t *serial) = 0;
    virtual int write(hid_device *device, const unsigned char *data, size_t length) = 0;
    virtual int readTimeout(hid_device *device, unsigned char *data, size_t length, int milliseconds) = 0;
    // Error text of a device, or of the last global failure when device is null. Never null.
    virtual const wchar_t *error(hid_device *device) = 0;
    virtual void close(hid_device *device) = 0;

    static HidBackend *current();
    // Installs the process-wide backend; the caller keeps ownership. Null restores none.
    static void setCurrent(HidBackend *backend);
};
