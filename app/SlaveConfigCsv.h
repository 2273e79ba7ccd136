#pragma once
#include <QList>
#include <QString>
#include <QStringList>

// The module configuration file: GB18030 text with a fixed Chinese header, 16 fields a row, or 17
// with the device UID as the ninth. A field that holds a comma, a quote or a line break is quoted
// with its quotes doubled, so a model text from a device can never shift the columns; lines end in
// CR LF and either ending is read.
class SlaveConfigCsv
{
public:
    static constexpr int StandardFields = 16;
    static constexpr int UidFields = 17;

    struct Row
    {
        int line = 0; // position among the kept rows plus 2, as the messages number them
        QStringList fields;
    };

    struct ReadResult
    {
        enum Outcome { Ok, CannotOpen, BadHeader, NoRows };
        Outcome outcome = CannotOpen;
        bool withUid = false;
        QList<Row> rows;
    };

    static QStringList headerFields(bool withUid);
    // One record as written: fields joined by ',', quoted where they must be.
    static QString encodeRecord(const QStringList &fields);
    // Splits text into records of fields; quoted fields may hold commas, quotes and line breaks.
    static QList<QStringList> parseRecords(const QString &text, QStringList *rawLines = nullptr);
    // The fields of a module's export row (its configuration text). Only the first field is free
    // text, so the fixed fields are counted from the end and anything before them is the model.
    static QStringList rowFields(const QString &exportRow, bool withUid);
    // The row as the adapter's plan reads it: plain fields joined by ','. A comma inside a field
    // becomes a full-width comma, so a model text keeps its column and a number with a comma in it
    // is refused as not a number.
    static QString planLine(const QStringList &fields);

    static bool isHeader(const QStringList &fields, bool *withUid);

    // Writes the header and one record per row (export rows as the modules give them); rows that
    // are blank are left out. False when the file cannot be written.
    static bool write(const QString &path, bool withUid, const QStringList &exportRows);
    static QByteArray encode(bool withUid, const QStringList &exportRows);
    static ReadResult read(const QString &path);
    static ReadResult decode(const QByteArray &bytes);
};
