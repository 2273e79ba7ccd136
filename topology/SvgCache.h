#pragma once
#include <QByteArray>
#include <QDateTime>
#include <QDomDocument>
#include <QHash>
#include <QString>

class QSvgRenderer;

// The drawing's SVG files, read and parsed once per file for every scene and picture of the
// process: a picture takes a copy of the parsed document to edit, and pictures that show a file
// as it is share one renderer. A file that changes on disk (a description import copies new
// pictures) is read again. GUI thread only.
namespace SvgCache {

struct File
{
    enum State { Missing, Unreadable, Malformed, Parsed };
    State state = Missing;
    QDomDocument document; // the parsed file, Parsed only; callers edit a deep copy
    QByteArray pristine;   // the document serialised as a picture serialises it, unedited
};

const File &file(const QString &path);
// One renderer per file or per unedited picture text, owned by the cache and never deleted, so
// items may keep it as their shared renderer.
QSvgRenderer *rendererForFile(const QString &path);
QSvgRenderer *rendererForPristine(const QString &path);

// How often a file was read and parsed since the start, for figures and tests.
int parses();

} // namespace SvgCache
