// Loads a generated device library of 100 description files and sets the time per file against a
// bare DOM parse of the same files, read the same way, in the same run. The three measurements
// take turns round by round so that a busy machine slows them alike; each figure is the best round.
#include "model/DeviceXmlLodaing.h"
#include "model/XmlDecoding.h"

#include <QCoreApplication>
#include <QDir>
#include <QDomDocument>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

const int kFiles = 100;
const int kRounds = 9;

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Writes kFiles variants of the source (same shape, idents of their own) to dir/Xml.
QStringList writeLibrary(const QTemporaryDir &dir, const QByteArray &source, bool scrambled)
{
    QDir(dir.path()).mkdir(QStringLiteral("Xml"));
    QStringList paths;
    XmlDecoding encoder;
    for (int i = 0; i < kFiles; ++i) {
        QByteArray text = source;
        text.replace("ModuleIdent=\"#0000", "ModuleIdent=\"#" + QByteArray::number(1000 + i));
        const QString path = dir.filePath(QStringLiteral("Xml/lib%1.xml").arg(i, 3, 10, QLatin1Char('0')));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
            return QStringList();
        file.close();
        if (scrambled && !encoder.encryptionXml(path))
            return QStringList();
        paths << path;
    }
    return paths;
}

// Nanoseconds one call takes.
qint64 timed(const std::function<void()> &work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return timer.nsecsElapsed();
}

double microsecondsPerFile(qint64 nanoseconds)
{
    return double(nanoseconds) / 1000.0 / kFiles;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &message) {
        if (type != QtDebugMsg)
            std::fprintf(stderr, "%s\n", qPrintable(message));
    });

    const QByteArray source = readAll(QStringLiteral(VOZAVUD_SOURCE_DIR "/Xml/VozaVud-Digital.xml"));
    QTemporaryDir plainDir;
    QTemporaryDir scrambledDir;
    const QStringList plainPaths = writeLibrary(plainDir, source, false);
    if (source.isEmpty() || plainPaths.size() != kFiles || writeLibrary(scrambledDir, source, true).size() != kFiles) {
        std::fprintf(stderr, "cannot build the library to load\n");
        return 1;
    }

    DeviceXmlLodaing *loader = DeviceXmlLodaing::instance();
    qint64 load = -1;
    qint64 dom = -1;
    qint64 scrambled = -1;
    auto best = [](qint64 &bestSoFar, qint64 value) { bestSoFar = bestSoFar < 0 ? value : std::min(bestSoFar, value); };
    for (int round = 0; round < kRounds; ++round) {
        QDir::setCurrent(plainDir.path());
        best(load, timed([&] { loader->onLoadXmlFile(); }));
        if (loader->libraries().size() != kFiles)
            return 1;
        best(dom, timed([&] {
                 for (const QString &path : plainPaths) {
                     QDomDocument document;
                     document.setContent(readAll(path));
                 }
             }));
        QDir::setCurrent(scrambledDir.path());
        best(scrambled, timed([&] { loader->onLoadXmlFile(); }));
        if (loader->libraries().size() != kFiles)
            return 1;
    }

    std::printf("library_file_size: %d bytes\n", source.size());
    std::printf("library_load_per_file: %.1f us\n", microsecondsPerFile(load));
    std::printf("dom_parse_per_file: %.1f us\n", microsecondsPerFile(dom));
    std::printf("library_load_overhead: %.2f x\n", double(load) / double(dom));
    std::printf("scrambled_load_per_file: %.1f us\n", microsecondsPerFile(scrambled));
    return 0;
}
