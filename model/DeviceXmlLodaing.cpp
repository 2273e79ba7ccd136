/*
 * Turns description files into library objects in two steps: a file is read and parsed into a
 * local object with no lock held, then the mutex is taken briefly to append to or replace the
 * shared list. Emitting oLoadXmlFile runs onLoadXmlFile through the connection made in the
 * constructor.
 */
#include "model/DeviceXmlLodaing.h"

#include "model/XmlDecoding.h"
#include "model/XmlNode.h"

#include <QDebug>
#include <QDir>

DeviceXmlLodaing::DeviceXmlLodaing()
{
    qRegisterMetaType<DeviceXmlLodaing::ResultType>("DeviceXmlLodaing::ResultType");
    connect(this, &DeviceXmlLodaing::oLoadXmlFile, this, &DeviceXmlLodaing::onLoadXmlFile);
}

DeviceXmlLodaing *DeviceXmlLodaing::instance()
{
    static DeviceXmlLodaing library;
    return &library;
}

QList<ZarnBaseXML::DeviceLibrary> DeviceXmlLodaing::librariesSnapshot() const
{
    const std::lock_guard<std::mutex> lock(mutex);
    return loaded;
}

bool DeviceXmlLodaing::readLibrary(const QString &path, ZarnBaseXML::DeviceLibrary &library)
{
    QByteArray text;
    const int read = XmlDecoding::readFile(path, text);
    if (read != 0) {
        emit oLoadFileFinish(read < 0 ? RESULT_EMPTY_PATH : RESULT_OPEN_FAILED, path, 1);
        return false;
    }
    ZarnBaseXML::parseLibrary(library, ZarnBase::fromText(text, path), path);
    // Sent before the caller publishes the library, so a directly connected slot still gets the
    // previous list from librariesSnapshot.
    emit oLoadFileFinish(RESULT_LOADED, path, 1);
    return true;
}

bool DeviceXmlLodaing::loadFile(const QString &path)
{
    ZarnBaseXML::DeviceLibrary library;
    if (!readLibrary(path, library))
        return false;
    // Copies handed out earlier share the old list; appending detaches from them.
    const std::lock_guard<std::mutex> lock(mutex);
    loaded.append(library);
    return true;
}

void DeviceXmlLodaing::onLoadXmlFile()
{
    const QDir folder(QStringLiteral("./Xml"));
    const QStringList names = folder.entryList(QDir::Files, QDir::Name | QDir::IgnoreCase);
    QList<ZarnBaseXML::DeviceLibrary> next;
    for (const QString &name : names) {
        ZarnBaseXML::DeviceLibrary library;
        if (readLibrary(QStringLiteral("./Xml/") + name, library))
            next.append(library);
    }
    // Locked only after the loop: readLibrary emits signals, and a directly connected slot asking
    // for a snapshot would deadlock on this non-recursive mutex.
    const std::lock_guard<std::mutex> lock(mutex);
    loaded = next;
}
