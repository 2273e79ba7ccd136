/*
 * Makes the module object for an ident: the ident is looked up in a snapshot of the device
 * libraries, its class picks a constructor from a table, and the model is loaded into the new
 * object. When either step finds nothing, control falls through to an undefindSlave.
 */
#include "model/SlaveFactory.h"

#include "model/DeviceXmlLodaing.h"
#include "model/SlaveKinds.h"

namespace {

ZarnBaseXML::ModulePtr findInLibraries(const QList<ZarnBaseXML::DeviceLibrary> &libraries, const QString &ident)
{
    // Libraries are searched in list order, so the first one that has the ident wins.
    for (const ZarnBaseXML::DeviceLibrary &library : libraries) {
        if (ZarnBaseXML::ModulePtr module = library.findModule(ident))
            return module;
    }
    return ZarnBaseXML::ModulePtr();
}

// Gives the constructors one common function type, so that the table below can hold them.
template <typename Kind>
Slave *make(uchar station)
{
    return new Kind(station);
}

// By DeviceType; the library knows no kind for AIO.
Slave *(*const kinds[])(uchar) = {make<SlaveDI>, make<SlaveDO>,  make<SlaveDIO>, make<SlaveDIDO>,
                                  make<SlaveAI>, make<SlaveAO>,  nullptr,        make<SlaveAIAO>};

Slave *newKind(int type, uchar station)
{
    // The range test must come before the table is read.
    if (type < 0 || type >= int(sizeof kinds / sizeof kinds[0]) || !kinds[type])
        return nullptr;
    return kinds[type](station);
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
    // Without such an entry in a library, loadModel gets a null pointer.
    slave->loadModel(findInLibraries(libraries, QStringLiteral("#00000000")).data());
    // Type and name are written after loadModel so that they stand whatever it set.
    slave->setDeviceType(DEVICE_UNDEFINED);
    slave->setModelName(QStringLiteral("TK-?-?"));
    return slave;
}
