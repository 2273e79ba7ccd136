#pragma once
#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>

class SimAdapter;
class SimHidBackend;

struct SimModule;
class QJsonObject;

// A simulated bus described in a few lines of JSON:
// {"adapters": [{"serial": "VZ0001", "product": "...", "manufacturer": "...", "name": "...", "status": 23,
//   "modules": [{"ident": "#00003101", "station": 1, "uuid": "<24 hex digits>", "model": "...",
//                "in": <input area word>, "out": <output area word>, "params": "<32 hex digits>"}]}]}
namespace SimBus {
SimModule moduleFromJson(const QJsonObject &object);
// Adapters described by the text; an invalid text gives none and sets *error.
QList<std::shared_ptr<SimAdapter>> adaptersFromJson(const QByteArray &json, QString *error = nullptr);
// Installs a process-wide simulated backend with the adapters of the file and returns it.
SimHidBackend *installFromFile(const QString &path);
} // namespace SimBus
