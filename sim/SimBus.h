#pragma once
#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>

class SimAdapter;
class SimHidBackend;
class SimUpgradeDevice;

struct SimModule;
class QJsonObject;

// A simulated bus described in a few lines of JSON:
// {"adapters": [{"serial": "VZ0001", "product": "...", "manufacturer": "...", "name": "...", "status": 23,
//   "modules": [{"ident": "#00003101", "station": 1, "uuid": "<24 hex digits>", "model": "...",
//                "in": <input area word>, "out": <output area word>, "params": "<32 hex digits>"}]}],
//  "upgradeDevices": [{"serial": "VZ0002", "product": "...", "manufacturer": "...", "info": "...",
//                      "hardware": 258, "boot": "B1.0.3", "app": "V2.0.0"}]}
// An upgrade device is an adapter held in its boot loader: it is listed with the adapter's vendor and
// product ids and answers the upgrade protocol, not the adapter frames.
namespace SimBus {
SimModule moduleFromJson(const QJsonObject &object);
// Adapters described by the text; an invalid text gives none and sets *error.
QList<std::shared_ptr<SimAdapter>> adaptersFromJson(const QByteArray &json, QString *error = nullptr);
QList<std::shared_ptr<SimUpgradeDevice>> upgradeDevicesFromJson(const QByteArray &json, QString *error = nullptr);
// Plugs every device of the text into the backend, adapters first; false (and *error) for an invalid text.
bool addFromJson(SimHidBackend &backend, const QByteArray &json, QString *error = nullptr);
// Installs a process-wide simulated backend with the adapters of the file and returns it.
SimHidBackend *installFromFile(const QString &path);
} // namespace SimBus
