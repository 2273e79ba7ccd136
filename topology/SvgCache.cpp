/*
 * Keeps the parsed text of SVG files in memory by path and hands out renderers that several
 * pictures can share. Both renderer calls go through file() first, which compares size and
 * modification time with the disk and, when they differ, drops the renderers of that path before
 * it reads again. The caches are plain function statics without a lock.
 */
#include "topology/SvgCache.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSvgRenderer>

namespace {

struct Entry
{
    SvgCache::File file;
    qint64 size = -1;
    QDateTime modified;
    bool known = false;
};

QHash<QString, Entry> &entries()
{
    static QHash<QString, Entry> cache;
    return cache;
}

QHash<QString, QSvgRenderer *> &renderers()
{
    static QHash<QString, QSvgRenderer *> cache;
    return cache;
}

int g_parses = 0;

QSvgRenderer *makeRenderer()
{
    // Parented to the application so the renderers go with it, after every scene.
    return new QSvgRenderer(QCoreApplication::instance());
}

} // namespace

namespace SvgCache {

const File &file(const QString &path)
{
    // The lookup creates the entry for a new path. Its `known` flag is needed because a missing
    // file gives size -1 and a null date, the same values a fresh entry holds.
    Entry &entry = entries()[path];
    const QFileInfo info(path);
    const bool exists = info.exists();
    const qint64 size = exists ? info.size() : -1;
    const QDateTime modified = exists ? info.lastModified() : QDateTime();
    if (entry.known && entry.size == size && entry.modified == modified)
        return entry.file;
    entry.known = true;
    entry.size = size;
    entry.modified = modified;
    // Reset before reading, so a failed read leaves no document of the old contents behind.
    entry.file = File();
    // A renderer of the old contents stays with the pictures that use it; new ones get a new one.
    renderers().remove(QStringLiteral("pristine:") + path);
    renderers().remove(QStringLiteral("file:") + path);
    if (!exists)
        return entry.file;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        entry.file.state = File::Unreadable;
        return entry.file;
    }
    const QByteArray bytes = f.readAll();
    ++g_parses;
    QDomDocument document;
    if (!document.setContent(bytes) || document.documentElement().tagName() != QLatin1String("svg")) {
        entry.file.state = File::Malformed;
        return entry.file;
    }
    entry.file.state = File::Parsed;
    entry.file.document = document;
    // The indent of 1 must match SvgDevice::refresh(), which compares the two texts byte by byte.
    entry.file.pristine = document.toByteArray(1);
    return entry.file;
}

QSvgRenderer *rendererForFile(const QString &path)
{
    file(path); // drops a renderer of contents that changed
    // A reference into the hash, so the assignment below also stores the new renderer.
    QSvgRenderer *&renderer = renderers()[QStringLiteral("file:") + path];
    if (!renderer) {
        renderer = makeRenderer();
        renderer->load(path);
    }
    return renderer;
}

QSvgRenderer *rendererForPristine(const QString &path)
{
    const File &f = file(path);
    QSvgRenderer *&renderer = renderers()[QStringLiteral("pristine:") + path];
    if (!renderer) {
        renderer = makeRenderer();
        renderer->load(f.pristine);
    }
    return renderer;
}

int parses() { return g_parses; }

} // namespace SvgCache
