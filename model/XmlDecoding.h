#pragma once
#include <QByteArray>
#include <QObject>
#include <QString>

// Reader of device description files, plain or in the program's own scrambled form (a 4-byte
// marker, then the XML text run through a keyed byte transformation). The scrambling only keeps
// casual eyes off the text; it proves nothing about where a file came from.
class XmlDecoding : public QObject
{
    Q_OBJECT
public:
    explicit XmlDecoding(QObject *parent = nullptr);

    // -1 for an empty path, 1 when the file cannot be opened, 0 with the XML text in `data`.
    static int readFile(const QString &path, QByteArray &data);

    static QByteArray marker();
    // The transformation is its own inverse: applied to plain text it scrambles, applied to the
    // scrambled text it restores it.
    static void transform(QByteArray &data);

public slots:
    // Applies the transformation in place, reporting each byte; -1 for a null array, else 0.
    int openByteArrayDecode(QByteArray &data);
    // Rewrites a plain description file in the scrambled form; a file that already carries the
    // marker is left alone. False when the file cannot be read or replaced.
    bool encryptionXml(QString path);

signals:
    void sigDecodingProgress(int range, int progress);

private:
    static void transform(QByteArray &data, XmlDecoding *reporter);
};
