/*
 * Converts module configuration rows to and from a GB18030 CSV file. Writing splits each export
 * row into fields, quotes them where needed and puts a header in front; reading decodes the bytes,
 * parses records and accepts them only under a known header. The withUid flag selects the layout
 * with the extra UID column: the writer is told it and uses it for header and rows alike, and the
 * reader derives it from the header.
 */
#include "app/SlaveConfigCsv.h"

#include <QFile>
#include <QTextCodec>

namespace {

// Both tables are in column order and share their indexes, with the UID name last at 8. Names are
// compared exactly, so changing a spelling makes files with the present one unreadable.
const char *const ChineseNames[] = {"设备类型", "从站站号", "对齐方式", "输入起始地址", "输入通道长度",
                                    "输出起始地址", "输出通道长度", "设备ID", "设备UID"};
const char *const EnglishNames[] = {"DeviceType", "SlaveID", "Alignment", "InputBeginAddress", "InputChannleLeng",
                                    "OutputBeginAddress", "OutputChannleLeng", "DeviceID", "DeviceUID"};

QTextCodec *fileCodec()
{
    return QTextCodec::codecForName("GB18030");
}

bool nameMatches(const QString &field, int i)
{
    return field == QString::fromUtf8(ChineseNames[i]) || field == QLatin1String(EnglishNames[i]);
}

// Line ends count too, because parseRecords() ends a record at a bare CR or LF outside quotes.
bool needsQuotes(const QString &field)
{
    for (const QChar c : field)
        if (c == QLatin1Char(',') || c == QLatin1Char('"') || c == QLatin1Char('\r') || c == QLatin1Char('\n'))
            return true;
    return false;
}

QString withoutLineEnds(QString row)
{
    while (row.endsWith(QLatin1Char('\n')) || row.endsWith(QLatin1Char('\r')))
        row.chop(1);
    return row;
}

} // namespace

// The optional UID name sits between the fixed names and the CFG names, so CFG0 is at index 8
// without it and at 9 with it.
QStringList SlaveConfigCsv::headerFields(bool withUid)
{
    QStringList names;
    for (int i = 0; i < 8; ++i)
        names << QString::fromUtf8(ChineseNames[i]);
    if (withUid)
        names << QString::fromUtf8(ChineseNames[8]);
    for (int i = 0; i < 8; ++i)
        names << QStringLiteral("CFG%1").arg(i);
    return names;
}

// Inner quotes are doubled and the field is then wrapped: a"b,c becomes "a""b,c", which
// parseRecords() turns back into a"b,c.
QString SlaveConfigCsv::encodeRecord(const QStringList &fields)
{
    QStringList out;
    for (const QString &f : fields) {
        if (needsQuotes(f)) {
            QString q = f;
            q.replace(QLatin1Char('"'), QLatin1String("\"\""));
            out << QLatin1Char('"') + q + QLatin1Char('"');
        } else {
            out << f;
        }
    }
    return out.join(QLatin1Char(','));
}

// Walks the text one character at a time, with `quoted` deciding whether commas and line ends are
// data or separators. rawLines gets one entry per record, so both lists can be read with the same
// index.
QList<QStringList> SlaveConfigCsv::parseRecords(const QString &text, QStringList *rawLines)
{
    QList<QStringList> records;
    QStringList fields;
    QString field;
    QString raw;
    bool quoted = false;   // inside a quoted field
    bool anything = false; // the current record has begun
    const int n = text.size();
    // The last field is added even when empty, so a blank line becomes a record with one empty
    // field and the indexes stay aligned with rawLines.
    auto endRecord = [&]() {
        fields << field;
        records << fields;
        if (rawLines)
            rawLines->append(raw);
        fields.clear();
        field.clear();
        raw.clear();
        anything = false;
    };
    for (int i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (quoted) {
            raw += c;
            if (c == QLatin1Char('"')) {
                // A doubled quote inside quotes is one literal quote; the extra ++i skips its
                // second half, which would otherwise close the field.
                if (i + 1 < n && text.at(i + 1) == QLatin1Char('"')) {
                    field += c;
                    raw += c;
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                field += c;
            }
            continue;
        }
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            // CR LF is consumed as one line end, or each Windows line would be followed by an
            // empty record.
            if (c == QLatin1Char('\r') && i + 1 < n && text.at(i + 1) == QLatin1Char('\n'))
                ++i;
            endRecord();
            continue;
        }
        anything = true;
        raw += c;
        if (c == QLatin1Char(',')) {
            fields << field;
            field.clear();
        } else if (c == QLatin1Char('"') && field.isEmpty()) {
            // A quote opens a quoted field only while the field is still empty; in ab"c it is kept
            // as an ordinary character.
            quoted = true;
        } else {
            field += c;
        }
    }
    // Keeps a last record that has no line end, even inside an unclosed quote. After a final line
    // end everything is empty, so no extra record appears.
    if (anything || quoted || !fields.isEmpty() || !field.isEmpty())
        endRecord();
    return records;
}

QStringList SlaveConfigCsv::rowFields(const QString &exportRow, bool withUid)
{
    const QStringList parts = withoutLineEnds(exportRow).split(QLatin1Char(','));
    // Export rows are unquoted, so surplus commas are taken to belong to the first field. With 16
    // columns, fixed is 15: a row that splits into 17 parts gets its first 2 joined again, giving
    // 16 fields.
    const int fixed = (withUid ? UidFields : StandardFields) - 1;
    if (parts.size() <= fixed)
        return parts;
    QStringList fields;
    fields << parts.mid(0, parts.size() - fixed).join(QLatin1Char(','));
    fields << parts.mid(parts.size() - fixed);
    return fields;
}

// Commas inside a field become the full-width comma U+FF0C, so splitting the line at ',' gives the
// original number of fields. The change is not reversible.
QString SlaveConfigCsv::planLine(const QStringList &fields)
{
    QStringList plain;
    for (QString f : fields)
        plain << f.replace(QLatin1Char(','), QChar(0xFF0C));
    return plain.join(QLatin1Char(','));
}

// The field count and the name at index 8 decide the layout. Chinese and English names may be
// mixed, the CFG names are not compared, and *withUid is left untouched when the result is false.
bool SlaveConfigCsv::isHeader(const QStringList &fields, bool *withUid)
{
    bool uid = false;
    if (fields.size() == UidFields && nameMatches(fields.at(8), 8))
        uid = true;
    else if (fields.size() != StandardFields)
        return false;
    for (int i = 0; i < 8; ++i)
        if (!nameMatches(fields.at(i), i))
            return false;
    if (withUid)
        *withUid = uid;
    return true;
}

QByteArray SlaveConfigCsv::encode(bool withUid, const QStringList &exportRows)
{
    QString text = encodeRecord(headerFields(withUid)) + QLatin1String("\r\n");
    for (const QString &row : exportRows) {
        const QString line = withoutLineEnds(row);
        if (line.trimmed().isEmpty())
            continue;
        text += encodeRecord(rowFields(line, withUid)) + QLatin1String("\r\n");
    }
    return fileCodec()->fromUnicode(text);
}

bool SlaveConfigCsv::write(const QString &path, bool withUid, const QStringList &exportRows)
{
    QFile file(path);
    // Truncation empties an existing file at once, so a later failure does not bring the old
    // contents back.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const QByteArray bytes = encode(withUid, exportRows);
    const bool written = file.write(bytes) == bytes.size();
    file.close();
    // The error is read after close(), because buffered data may reach the disk only there and a
    // full disk shows up late.
    return written && file.error() == QFileDevice::NoError;
}

SlaveConfigCsv::ReadResult SlaveConfigCsv::decode(const QByteArray &bytes)
{
    ReadResult result;
    QString text = fileCodec()->toUnicode(bytes);
    text.remove(QChar(0));
    // A leading byte order mark would stick to the first column name and make isHeader() fail.
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    QStringList raw;
    const QList<QStringList> records = parseRecords(text, &raw);
    if (records.isEmpty() || !isHeader(records.first(), &result.withUid)) {
        result.outcome = ReadResult::BadHeader;
        return result;
    }
    for (int i = 1; i < records.size(); ++i) {
        // Tests the raw line, not the fields: a line of commas only is kept as a row, while one of
        // spaces is dropped.
        if (raw.at(i).trimmed().isEmpty())
            continue;
        // The header counts as 1, so the first kept row is 2, and skipped blank lines take no
        // number. Field counts are not checked here; a row may be shorter or longer than the
        // header.
        result.rows.append(Row{result.rows.size() + 2, records.at(i)});
    }
    result.outcome = result.rows.isEmpty() ? ReadResult::NoRows : ReadResult::Ok;
    return result;
}

SlaveConfigCsv::ReadResult SlaveConfigCsv::read(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return ReadResult();
    return decode(file.readAll());
}
