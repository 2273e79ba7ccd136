#pragma once
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>

// One attached adapter as the HID library lists it.
struct UsbDeviceInfo
{
    quint16 vendorId = 0;
    quint16 productId = 0;
    QString manufacturer;
    QString product;
    QString serialNumber;
    quint16 releaseNumber = 0;
};
Q_DECLARE_METATYPE(UsbDeviceInfo)

struct hid_device_info;

// Process-wide HID library lifetime (reference counted) and adapter enumeration. Never instantiated
// for its functions; every function may be called from any thread.
class UsbGlobal : public QObject
{
    Q_OBJECT
public:
    explicit UsbGlobal(QObject *parent = nullptr);

    static bool acquireHidRuntime();
    static void releaseHidRuntime();
    // References currently held (for diagnostics and tests).
    static int hidRuntimeReferences();

    static QList<UsbDeviceInfo> enumerateAdapters();
    static bool isDevicePresent(ushort vendorId, ushort productId, const QString &serialNumber);
    static bool isAdapterPresent(int vendorId, int productId, const QString &serialNumber);
    static bool isAdapterPresent(const QString &serialNumber);

    // Wide strings of the HID library: wchar_t is UTF-32 on Linux, UTF-16 on Windows.
    static QString fromWide(const wchar_t *text);
};
