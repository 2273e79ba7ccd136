#include "sim/SimBus.h"

#include "sim/SimAdapter.h"
#include "sim/SimHidBackend.h"

#include <QDebug>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace SimBus {

SimModule moduleFromJson(const QJsonObject &o)
{
    SimModule m;
    QString ident = o.value(QStringLiteral("ident")).toString();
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

QList<std::shared_ptr<SimAdapter>> adaptersFromJson(const QByteArray &json, QString *error)
{
    QList<std::shared_ptr<SimAdapter>> result;
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &parseError);
    if (!doc.isObject()) {
        if (error)
            *error = parseError.errorString();
        return result;
    }
    for (const QJsonValue &value : doc.object().value(QStringLiteral("adapters")).toArray()) {
        const QJsonObject o = value.toObject();
        auto adapter = std::make_shared<SimAdapter>(o.value(QStringLiteral("serial")).toString());
        if (o.contains(QStringLiteral("product")))
            adapter->product = o.value(QStringLiteral("product")).toString().toStdWString();
        if (o.contains(QStringLiteral("manufacturer")))
            adapter->manufacturer = o.value(QStringLiteral("manufacturer")).toString().toStdWString();
        if (o.contains(QStringLiteral("name")))
            adapter->setDeviceName(o.value(QStringLiteral("name")).toString());
        if (o.contains(QStringLiteral("status")))
            adapter->setStatusByte(quint8(o.value(QStringLiteral("status")).toInt()));
        QList<SimModule> modules;
        for (const QJsonValue &mv : o.value(QStringLiteral("modules")).toArray())
            modules.append(moduleFromJson(mv.toObject()));
        adapter->setModules(modules);
        result.append(adapter);
    }
    return result;
}

SimHidBackend *installFromFile(const QString &path)
{
    static SimHidBackend backend;
    QFile file(path);
    QByteArray json;
    if (file.open(QIODevice::ReadOnly))
        json = file.readAll();
    else
        qWarning() << "simulated bus file not found:" << path;
    QString error;
    for (const auto &adapter : adaptersFromJson(json, &error))
        backend.addDevice(adapter);
    if (!error.isEmpty())
        qWarning() << "simulated bus file invalid:" << path << error;
    HidBackend::setCurrent(&backend);
    return &backend;
}

} // namespace SimBus
