#include "model/SlaveFactory.h"

#include "model/DeviceXmlLodaing.h"
#include "model/SlaveKinds.h"

namespace {

ZarnBaseXML::ModulePtr findInLibraries(const QList<ZarnBaseXML::DeviceLibrary> &libraries, const QString &ident)
{
    for (const ZarnBaseXML::DeviceLibrary &library : libraries) {
        if (ZarnBaseXML::ModulePtr module = library.findModule(ident))
            return module;
    }
    return ZarnBaseXML::ModulePtr();
}

Slave *newKind(int type, uchar station)
{
    switch (type) {
    case DEVICE_DI:
        return new SlaveDI(station);
    case DEVICE_DO:
        return new SlaveDO(station);
    case DEVICE_DIO:
        return new SlaveDIO(station);
    case DEVICE_DIDO:
        return new SlaveDIDO(station);
    case DEVICE_AI:
        return new SlaveAI(station);
    case DEVICE_AO:
        return new SlaveAO(station);
    case DEVICE_AIAO:
        return new SlaveAIAO(station);
    default:
        return nullptr;
    }
}

} // namespace

Slave *SlaveFactory::createSlave(const QString &ident, uchar station)
{
    // The copy keeps its module records alive even if the library is reloaded meanwhile.
    const QList<ZarnBaseXML::DeviceLibrary> libraries = DeviceXmlLodaing::instance()->librariesSnapshot();
    if (const ZarnBaseXML::ModulePtr module = findInLibraries(libraries, ident)) {
        const int type = ZarnBaseXML::isDeviceType(module->moduleClass);
        if (Slave *slave = newKind(type, station)) {
            slave->setDeviceType(type);
            slave->loadModel(module.data());
            return slave;
        }
    }
    Slave *slave = new undefindSlave(station);
    slave->setDeviceType(DEVICE_UNDEFINED);
    slave->loadModel(findInLibraries(libraries, QStringLiteral("#00000000")).data());
    slave->setDeviceType(DEVICE_UNDEFINED);
    slave->setModelName(QStringLiteral("TK-?-?"));
    return slave;
}
