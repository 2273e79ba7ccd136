#pragma once
#include "model/XmlNode.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

namespace ModelTest {

// The root record of an XML text, as the library loader builds it.
inline XmlNode parseXml(const QByteArray &text)
{
    return ZarnBase::fromText(text, QStringLiteral("test.xml"));
}

inline bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    return file.write(bytes) == bytes.size();
}

inline QByteArray readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

// A description file of one module with the given Type attributes, model text and body elements.
inline QByteArray libraryText(const QByteArray &typeAttributes, const QByteArray &body = QByteArray(),
                              const QByteArray &libraryAttributes = "manufacturer=\"M\"")
{
    return "<VozaVud " + libraryAttributes + "><Module><Type " + typeAttributes + ">T</Type>" + body +
           "</Module></VozaVud>";
}

// Makes `dir` the working directory for the life of the object, as the loader reads ./Xml.
class WorkingDirectory
{
public:
    explicit WorkingDirectory(const QString &dir) : previous(QDir::currentPath()) { QDir::setCurrent(dir); }
    ~WorkingDirectory() { QDir::setCurrent(previous); }

private:
    QString previous;
};

} // namespace ModelTest
