/*
 * Builds simulated adapters and upgrade devices from a JSON text and adds them to a HID backend.
 * busObject parses the text, devicesFrom walks one array of its top-level object, and a small
 * configure function per device kind applies the keys special to it. The FromJson functions return
 * the devices or add them to a given backend, while installFromFile reads a file and makes its own
 * backend the current one.
 */
#include "sim/SimBus.h"

#include "sim/SimAdapter.h"
#include "sim/SimHidBackend.h"
#include "sim/SimUpgradeDevice.h"

#include <QDebug>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace SimBus {

// Missing keys give zero or empty values, except status1, which falls back to 0x01, and params,
// which keeps the default of SimModule.
SimModule moduleFromJson(const QJsonObject &o)
{
    SimModule m;
    QString ident = o.value(QStringLiteral("ident")).toString();
    // A leading # marks a longer identifier of which the last four hex digits are the product
    // code: #00001001 gives 0x1001. Text that is not hex gives 0.
    if (ident.startsWith(QLatin1Char('#')))
        ident = ident.right(4);
    m.productCode = quint16(ident.toUInt(nullptr, 16));
    m.station = quint8(o.value(QStringLiteral("station")).toInt());
    m.uuid = QByteArray::fromHex(o.value(QStringLiteral("uuid")).toString().toLatin1()).leftJustified(12, '\0', true);
    m.model = o.value(QStringLiteral("model")).toString();
    m.inputWord = quint16(o.value(QStringLiteral("in")).toInt());
    m.outputWord = quint16(o.value(QStringLiteral("out")).toInt());
    m.status1 = quint8(o.value(QStringLiteral("status1")).toInt(0x01));
    m.status2 = quint8(o.value(QStringLiteral("status2")).toInt(0));
    if (o.contains(QStringLiteral("params")))
        m.params = QByteArray::fromHex(o.value(QStringLiteral("params")).toString().toLatin1()).leftJustified(16, '\0', true);
    return m;
}

namespace {

// The document's top-level object; an invalid text gives an empty one and sets *error.
QJsonObject busObject(const QByteArray &json, QString *error)
{
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &parseError);
    // A valid array also ends up here, with no parse error to report, hence the separate message.
    if (!doc.isObject()) {
        if (error)
            *error = parseError.error == QJsonParseError::NoError ? QStringLiteral("not a JSON object")
                                                                  : parseError.errorString();
        return QJsonObject();
    }
    return doc.object();
}

// Absent keys leave the names alone, so those set by the device's constructor remain.
void setIdentity(SimHidDevice &device, const QJsonObject &o)
{
    if (o.contains(QStringLiteral("product")))
        device.product = o.value(QStringLiteral("product")).toString().toStdWString();
    if (o.contains(QStringLiteral("manufacturer")))
        device.manufacturer = o.value(QStringLiteral("manufacturer")).toString().toStdWString();
}

// "V2.0.0": the letter and up to three numbers, as the query reply carries them.
struct VersionText
{
    char letter = 0;
    qint8 numbers[3] = {0, 0, 0};
};

// Missing parts are left as they were: V1.3 writes 1 and 3 and does not touch the third number.
// Empty text returns false, which lets callers skip an absent key.
bool parseVersion(const QString &text, VersionText *version)
{
    if (text.isEmpty() || text.at(0).unicode() > 0x7F)
        return false;
    version->letter = char(text.at(0).unicode());
    const QStringList parts = text.mid(1).split(QLatin1Char('.'));
    for (int i = 0; i < 3 && i < parts.size(); ++i)
        version->numbers[i] = qint8(parts.at(i).toInt());
    return true;
}

// The devices listed under key, each made from its serial number and identity, then configured.
template<class Device, class Configure>
QList<std::shared_ptr<Device>> devicesFrom(const QJsonObject &bus, const QString &key, Configure configure)
{
    QList<std::shared_ptr<Device>> result;
    // A missing key or a value that is not an array gives an empty array, and so no devices.
    for (const QJsonValue &value : bus.value(key).toArray()) {
        const QJsonObject o = value.toObject();
        auto device = std::make_shared<Device>(o.value(QStringLiteral("serial")).toString());
        // The identity has to follow construction, because the SimAdapter constructor assigns both
        // names itself.
        setIdentity(*device, o);
        configure(*device, o);
        result.append(device);
    }
    return result;
}

QList<std::shared_ptr<SimAdapter>> adaptersFrom(const QJsonObject &bus)
{
    return devicesFrom<SimAdapter>(bus, QStringLiteral("adapters"), [](SimAdapter &adapter, const QJsonObject &o) {
        if (o.contains(QStringLiteral("name")))
            adapter.setDeviceName(o.value(QStringLiteral("name")).toString());
        if (o.contains(QStringLiteral("status")))
            adapter.setStatusByte(quint8(o.value(QStringLiteral("status")).toInt()));
        QList<SimModule> modules;
        for (const QJsonValue &mv : o.value(QStringLiteral("modules")).toArray())
            modules.append(moduleFromJson(mv.toObject()));
        adapter.setModules(modules);
    });
}

QList<std::shared_ptr<SimUpgradeDevice>> upgradeDevicesFrom(const QJsonObject &bus)
{
    return devicesFrom<SimUpgradeDevice>(
        bus, QStringLiteral("upgradeDevices"), [](SimUpgradeDevice &device, const QJsonObject &o) {
            if (o.contains(QStringLiteral("info")))
                device.setInfoText(o.value(QStringLiteral("info")).toString().toUtf8());
            if (o.contains(QStringLiteral("hardware")))
                device.setHardwareId(quint16(o.value(QStringLiteral("hardware")).toInt()));
            VersionText version;
            if (parseVersion(o.value(QStringLiteral("boot")).toString(), &version))
                device.setBootVersion(version.letter, version.numbers[0], version.numbers[1], version.numbers[2]);
            // Cleared because parseVersion writes only the parts it finds: after a boot version of
            // V1.2.3, an app version of V2 would otherwise become 2.2.3.
            version = VersionText();
            if (parseVersion(o.value(QStringLiteral("app")).toString(), &version))
                device.setAppVersion(version.letter, version.numbers[0], version.numbers[1], version.numbers[2]);
        });
}

} // namespace

// Invalid text and a valid object without adapters both return an empty list; the error text tells
// them apart. It is not cleared on success, so pass in an empty string.
QList<std::shared_ptr<SimAdapter>> adaptersFromJson(const QByteArray &json, QString *error)
{
    return adaptersFrom(busObject(json, error));
}

QList<std::shared_ptr<SimUpgradeDevice>> upgradeDevicesFromJson(const QByteArray &json, QString *error)
{
    return upgradeDevicesFrom(busObject(json, error));
}

bool addFromJson(SimHidBackend &backend, const QByteArray &json, QString *error)
{
    // A local string detects the failure even when the caller passes no error pointer or one that
    // already holds text. Parsing comes before the first addDevice, so invalid text adds nothing.
    QString parseError;
    const QJsonObject bus = busObject(json, &parseError);
    if (!parseError.isEmpty()) {
        if (error)
            *error = parseError;
        return false;
    }
    for (const auto &adapter : adaptersFrom(bus))
        backend.addDevice(adapter);
    for (const auto &device : upgradeDevicesFrom(bus))
        backend.addDevice(device);
    return true;
}

SimHidBackend *installFromFile(const QString &path)
{
    // Static because the pointer handed to setCurrent and to the caller must outlive this
    // function. Further calls add to the same backend.
    static SimHidBackend backend;
    QFile file(path);
    QByteArray json;
    // If the file cannot be opened, json stays empty and fails to parse, so both warnings appear.
    // The backend is still installed, without devices from this file.
    if (file.open(QIODevice::ReadOnly))
        json = file.readAll();
    else
        qWarning() << "simulated bus file not found:" << path;
    QString error;
    if (!addFromJson(backend, json, &error))
        qWarning() << "simulated bus file invalid:" << path << error;
    HidBackend::setCurrent(&backend);
    return &backend;
}

} // namespace SimBus
