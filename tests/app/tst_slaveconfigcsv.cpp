/*
 * Checks the conversion between export rows and a GB18030 CSV file in both directions. encode()
 * turns rows into bytes and decode() turns bytes into rows of fields, with write() and read()
 * doing the same through a file. The flag for the UID column fixes how many fields a row has, 16
 * without and 17 with it, and on reading it is taken from the header. Most expectations are built
 * from the two header constants and the sample row below.
 */
#include "app/SlaveConfigCsv.h"

#include <QTemporaryDir>
#include <QTextCodec>
#include <QtTest>

namespace {
// Gives the bytes the file should hold, made with Qt's codec and independently of the code under
// test.
QByteArray gb(const QString &text)
{
    return QTextCodec::codecForName("GB18030")->fromUnicode(text);
}
const QString StdHeader = QStringLiteral(
    "设备类型,从站站号,对齐方式,输入起始地址,输入通道长度,输出起始地址,输出通道长度,设备ID,CFG0,CFG1,CFG2,CFG3,CFG4,CFG5,CFG6,CFG7");
const QString UidHeader = QStringLiteral("设备类型,从站站号,对齐方式,输入起始地址,输入通道长度,输出起始地址,输出通道长度,设备ID,"
                                         "设备UID,CFG0,CFG1,CFG2,CFG3,CFG4,CFG5,CFG6,CFG7");
const QString Row = QStringLiteral("#VZ-DI16,1,1,0,16,0,0,#00003101,1,2,3,4,5,6,7,8");
} // namespace

class tst_SlaveConfigCsv : public QObject
{
    Q_OBJECT
private slots:
    void writesHeaderRowsAndCrLf()
    {
        // The first row's "\n" has to become "\r\n", and the second entry, only blanks and a line
        // end, must produce no line.
        const QByteArray bytes = SlaveConfigCsv::encode(false, {Row + QStringLiteral("\n"), QStringLiteral("  \r\n")});
        QCOMPARE(bytes, gb(StdHeader + QStringLiteral("\r\n") + Row + QStringLiteral("\r\n")));
        // GB18030, no byte-order mark.
        QVERIFY(!bytes.startsWith("\xEF\xBB\xBF"));
        // The GB18030 bytes of the header's first character.
        QCOMPARE(bytes.left(2), QByteArray("\xC9\xE8"));
    }

    void quotesFieldsThatNeedIt_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("field");
        QTest::newRow("comma") << QStringLiteral("VZ,DI16") << QStringLiteral("\"#VZ,DI16\"");
        // A quote inside the field is doubled and the whole field is then enclosed in quotes.
        QTest::newRow("quote") << QStringLiteral("VZ\"16") << QStringLiteral("\"#VZ\"\"16\"");
        QTest::newRow("line break") << QStringLiteral("VZ\nDI") << QStringLiteral("\"#VZ\nDI\"");
        QTest::newRow("plain") << QStringLiteral("VZ-DI16") << QStringLiteral("#VZ-DI16");
    }
    void quotesFieldsThatNeedIt()
    {
        QFETCH(QString, model);
        QFETCH(QString, field);
        const QString exportRow = QStringLiteral("#") + model + QStringLiteral(",1,1,0,16,0,0,#00003101,0,0,0,0,0,0,0,0\n");
        // An export row has no quoting, so "#VZ,DI16" splits into 17 pieces. The last 15 columns
        // are fixed, and what comes before them has to be joined back into the model to give 16
        // fields.
        const QStringList fields = SlaveConfigCsv::rowFields(exportRow, false);
        QCOMPARE(fields.size(), 16);
        QCOMPARE(fields.first(), QStringLiteral("#") + model);
        const QByteArray bytes = SlaveConfigCsv::encode(false, {exportRow});
        QVERIFY(QTextCodec::codecForName("GB18030")->toUnicode(bytes).contains(field + QStringLiteral(",1,1,0,16")));
        // And the reader gives back the same fields.
        const SlaveConfigCsv::ReadResult read = SlaveConfigCsv::decode(bytes);
        QCOMPARE(read.outcome, SlaveConfigCsv::ReadResult::Ok);
        QCOMPARE(read.rows.size(), 1);
        QCOMPARE(read.rows.first().fields, fields);
    }

    void readsBothLineEndsAndNumbersKeptRows()
    {
        // Mixes "\n" and "\r\n", puts an empty and a blank line between rows and leaves the last
        // row without a line end.
        const QString text = StdHeader + QStringLiteral("\n") + Row + QStringLiteral("\n\n   \r\n") + Row
                             + QStringLiteral("\r\n") + Row;
        const SlaveConfigCsv::ReadResult read = SlaveConfigCsv::decode(gb(text));
        QCOMPARE(read.outcome, SlaveConfigCsv::ReadResult::Ok);
        QCOMPARE(read.withUid, false);
        QCOMPARE(read.rows.size(), 3);
        QCOMPARE(read.rows.at(0).line, 2);
        QCOMPARE(read.rows.at(1).line, 3); // blank lines do not count
        QCOMPARE(read.rows.at(2).line, 4);
        QCOMPARE(read.rows.at(2).fields.size(), 16);
    }

    void header_data()
    {
        QTest::addColumn<QString>("header");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<bool>("withUid");
        QTest::newRow("standard") << StdHeader << int(SlaveConfigCsv::ReadResult::Ok) << false;
        QTest::newRow("uid") << UidHeader << int(SlaveConfigCsv::ReadResult::Ok) << true;
        // English names are accepted too, and the last eight columns may have any names, here a to
        // h.
        QTest::newRow("english") << QStringLiteral("DeviceType,SlaveID,Alignment,InputBeginAddress,InputChannleLeng,"
                                                   "OutputBeginAddress,OutputChannleLeng,DeviceID,DeviceUID,a,b,c,d,e,f,g,h")
                                 << int(SlaveConfigCsv::ReadResult::Ok) << true;
        QTest::newRow("bom") << QString(QChar(0xFEFF)) + StdHeader << int(SlaveConfigCsv::ReadResult::Ok) << false;
        QString nul = StdHeader;
        // The later position goes first, so that inserting there does not shift the other one.
        nul.insert(3, QChar(0));
        nul.insert(1, QChar(0));
        QTest::newRow("nul characters") << nul << int(SlaveConfigCsv::ReadResult::Ok) << false;
        QString blank = StdHeader;
        // Names are compared without trimming, so one trailing blank is enough to reject the
        // header.
        blank.replace(QStringLiteral("从站站号"), QStringLiteral("从站站号 "));
        QTest::newRow("blank after a name") << blank << int(SlaveConfigCsv::ReadResult::BadHeader) << false;
        QString notUid = UidHeader;
        // The field count alone does not make a UID header; the column's name must match as well.
        notUid.replace(QStringLiteral("设备UID"), QStringLiteral("UID"));
        QTest::newRow("17 fields without UID") << notUid << int(SlaveConfigCsv::ReadResult::BadHeader) << false;
        QTest::newRow("15 fields") << StdHeader.section(QLatin1Char(','), 0, 14) << int(SlaveConfigCsv::ReadResult::BadHeader)
                                   << false;
    }
    void header()
    {
        QFETCH(QString, header);
        QFETCH(int, outcome);
        QFETCH(bool, withUid);
        // The same 16-field row follows every header, even the 17-column ones, so the outcome here
        // depends on the header alone.
        const SlaveConfigCsv::ReadResult read = SlaveConfigCsv::decode(gb(header + QStringLiteral("\r\n") + Row));
        QCOMPARE(int(read.outcome), outcome);
        if (outcome == SlaveConfigCsv::ReadResult::Ok)
            QCOMPARE(read.withUid, withUid);
    }

    void headerOnlyHasNoRows()
    {
        QCOMPARE(SlaveConfigCsv::decode(gb(StdHeader + QStringLiteral("\r\n\r\n"))).outcome,
                 SlaveConfigCsv::ReadResult::NoRows);
    }

    void planLineKeepsColumns()
    {
        const QStringList fields = {QStringLiteral("#A,B"), QStringLiteral("1,2"), QStringLiteral("1")};
        const QString line = SlaveConfigCsv::planLine(fields);
        QCOMPARE(line.split(QLatin1Char(',')).size(), 3);
        // A comma inside a field becomes the full-width comma U+FF0C, so splitting the line at ","
        // still gives one piece per field.
        QCOMPARE(line, QStringLiteral("#A\uFF0CB,1\uFF0C2,1"));
    }

    void fileRoundTrip()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("c.csv"));
        // The model "VZ,X" holds a comma, so the row has 18 pieces for 17 columns. Reading back
        // must give the model whole and the UID at index 8.
        QVERIFY(SlaveConfigCsv::write(path, true, {QStringLiteral("VZ,X,1,1,0,16,0,0,#00003101,5A0131010000000000000001,1,2,3,4,5,6,7,8\n")}));
        const SlaveConfigCsv::ReadResult read = SlaveConfigCsv::read(path);
        QCOMPARE(read.outcome, SlaveConfigCsv::ReadResult::Ok);
        QVERIFY(read.withUid);
        QCOMPARE(read.rows.first().fields.at(0), QStringLiteral("VZ,X"));
        QCOMPARE(read.rows.first().fields.at(8), QStringLiteral("5A0131010000000000000001"));
        QCOMPARE(SlaveConfigCsv::read(dir.filePath(QStringLiteral("none.csv"))).outcome,
                 SlaveConfigCsv::ReadResult::CannotOpen);
    }
};

// No application object is created, as the conversion and file access work without one.
QTEST_APPLESS_MAIN(tst_SlaveConfigCsv)
#include "tst_slaveconfigcsv.moc"
