#pragma once
#include <QMetaType>

// Transport result of one exchange with an adapter.
enum COMM_STATUS_TYPE {
    USB_CrcError = 20,
    USB_NotConfirmed = 21,
    USB_CmdMismatch = 22,
    USB_ReadTimeout = 23,
    USB_Timeout = 24,
    USB_DataLost = 25,
    USB_NotSent = 26,
    USB_Success = 27,
    USB_DisConnection = 28,
    USB_MasterRestarting = 29,
    USB_Suspended = 30,
};
Q_DECLARE_METATYPE(COMM_STATUS_TYPE)

// Vendor and product id of the bus adapter.
constexpr unsigned short AdapterVendorId = 0x2E3C;
constexpr unsigned short AdapterProductId = 0xAF01;
