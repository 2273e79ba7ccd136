#include "model/XmlDecoding.h"

#include "model/XmlNode.h"

#include <QFile>
#include <QSaveFile>

namespace {

const char kMarker[4] = {'\x89', 'V', 'Z', 'D'};
const int kMarkerSize = 4;

} // namespace

XmlDecoding::XmlDecoding(QObject *parent) : QObject(parent) {}

QByteArray XmlDecoding::marker()
{
    return QByteArray(kMarker, kMarkerSize);
}

void XmlDecoding::transform(QByteArray &data)
{
    transform(data, nullptr);
}

void XmlDecoding::transform(QByteArray &data, XmlDecoding *reporter)
{
    // Each byte is combined with the top byte of a linear congruential sequence.
    quint32 state = 0x5A17C3E9u;
    char *bytes = data.data();
    const int size = data.size();
    for (int i = 0; i < size; ++i) {
        state = state * 1664525u + 1013904223u;
        bytes[i] = char(quint8(bytes[i]) ^ quint8(state >> 24));
        if (reporter)
            emit reporter->sigDecodingProgress(size - 1, i);
    }
}

int XmlDecoding::openByteArrayDecode(QByteArray &data)
{
    if (data.isNull())
        return -1;
    transform(data, this);
    return 0;
}

int XmlDecoding::readFile(const QString &path, QByteArray &data)
{
    if (path.isEmpty())
        return -1;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 1;
    // A file above the library's size cap is refused by its reader; no need to hold more of it.
    const QByteArray head = file.read(kMarkerSize);
    QByteArray rest = file.size() > ZarnBase::MaxDocumentSize ? file.read(ZarnBase::MaxDocumentSize + 1) : file.readAll();
    file.close();
    if (head == marker()) {
        transform(rest);
        data = rest;
    } else {
        data = head + rest;
    }
    return 0;
}

bool XmlDecoding::encryptionXml(QString path)
{
    QFile source(path);
    if (!source.open(QIODevice::ReadOnly))
        return false;
    QByteArray text = source.readAll();
    source.close();
    if (text.startsWith(marker()))
        return true;
    transform(text);
    // Written through a temporary file so an interrupted write leaves the plain file in place.
    QSaveFile target(path);
    if (!target.open(QIODevice::WriteOnly))
        return false;
    target.write(marker());
    target.write(text);
    return target.commit();
}
