#pragma once
#include "model/ZarnBaseXML.h"

#include <QList>
#include <QObject>
#include <QString>

#include <mutex>

// The device library: one ZarnBaseXML::DeviceLibrary per description file of ./Xml. Loads run
// in the GUI thread; the list is published as a whole under a mutex, so any thread may take a copy
// at any time and never sees a reload half done.
class DeviceXmlLodaing : public QObject
{
    Q_OBJECT
public:
    enum ResultType { RESULT_EMPTY_PATH = 0, RESULT_OPEN_FAILED = 1, RESULT_LOADED = 2 };
    Q_ENUM(ResultType)

    static DeviceXmlLodaing *instance();

    // The libraries of the last load, in file order. The copy is unaffected by later reloads and
    // keeps its module records alive.
    QList<ZarnBaseXML::DeviceLibrary> librariesSnapshot() const;
    // The same copy, under the name the views and tools use.
    QList<ZarnBaseXML::DeviceLibrary> libraries() const { return librariesSnapshot(); }

    // Loads one file and appends its library; true when a library was appended.
    bool loadFile(const QString &path);

public slots:
    // Replaces the libraries with those of every plain, non-hidden file of ./Xml, in name order
    // without regard to case.
    void onLoadXmlFile();

signals:
    void oLoadFileFinish(DeviceXmlLodaing::ResultType result, QString fileName, int process);
    void oLoadXmlFile();

private:
    DeviceXmlLodaing();
    // Reads and parses one file into `library`; emits the file's result.
    bool readLibrary(const QString &path, ZarnBaseXML::DeviceLibrary &library);

    mutable std::mutex mutex;
    QList<ZarnBaseXML::DeviceLibrary> loaded; // guarded by mutex; replaced, never changed in place
};
