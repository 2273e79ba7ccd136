/*
 * Implements the HidBackend interface without any state of its own, so one object can serve
 * several devices, told apart by the handle passed in.
 */
#pragma once
#include "comm/HidBackend.h"

// Forwards every call to the system's hidapi (hidraw on Linux).
class HidapiBackend : public HidBackend
{
public:
    int init() override;
    int exit() override;
    hid_device_info *enumerate(unsigned short vendorId, unsigned short productId) override;
    void freeEnumeration(hid_device_info *devices) override;
    hid_device *open(unsigned short vendorId, unsigned short productId, const wchar_t *serial) override;
    int write(hid_device *device, const unsigned char *data, size_t length) override;
    int readTimeout(hid_device *device, unsigned char *data, size_t length, int milliseconds) override;
    // The text is not the caller's to free.
    const wchar_t *error(hid_device *device) override;
    void close(hid_device *device) override;
};
