/*
 * Passes each call straight to the matching hidapi function and returns its result unchanged,
 * except that error() replaces null.
 */
#include "comm/HidapiBackend.h"

int HidapiBackend::init() { return hid_init(); }
int HidapiBackend::exit() { return hid_exit(); }
hid_device_info *HidapiBackend::enumerate(unsigned short vendorId, unsigned short productId)
{
    return hid_enumerate(vendorId, productId);
}
void HidapiBackend::freeEnumeration(hid_device_info *devices) { hid_free_enumeration(devices); }
hid_device *HidapiBackend::open(unsigned short vendorId, unsigned short productId, const wchar_t *serial)
{
    return hid_open(vendorId, productId, serial);
}
int HidapiBackend::write(hid_device *device, const unsigned char *data, size_t length)
{
    return hid_write(device, data, length);
}
int HidapiBackend::readTimeout(hid_device *device, unsigned char *data, size_t length, int milliseconds)
{
    return hid_read_timeout(device, data, length, milliseconds);
}
const wchar_t *HidapiBackend::error(hid_device *device)
{
    const wchar_t *text = hid_error(device);
    // hid_error() may give null while the interface promises text, so an empty literal, valid for
    // the whole run, stands in.
    return text ? text : L"";
}
void HidapiBackend::close(hid_device *device) { hid_close(device); }
