/*
 * Checks the scrambling of XML files: the fixed byte stream, the round trip through a file, the
 * result codes of reading, and plain files passing through as they are. The tests write small
 * files into one shared temporary folder, run XmlDecoding on them and compare bytes. Each test
 * uses its own file names there, and missing.xml has to stay absent for two of them. The last test
 * reads from the source tree instead.
 */
#include "ModelTestUtil.h"
#include "model/XmlDecoding.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <unistd.h>

using ModelTest::readFile;
using ModelTest::writeFile;

class TestXmlDecoding : public QObject
{
    Q_OBJECT
private slots:
    void knownVector();
    void scrambleRoundTrip();
    void scramblingTwiceLeavesTheFileAlone();
    void readFileResults();
    void plainFilesComeBackUnchanged_data();
    void plainFilesComeBackUnchanged();
    void decodeSlotReportsEveryByte();
    void shippedScrambledFileMatchesItsSource();

private:
    QTemporaryDir dir;
};

void TestXmlDecoding::knownVector()
{
    // Files in the field depend on these exact bytes: marker, then each byte XOR the top byte of
    // x = x * 1664525 + 1013904223 from x = 0x5A17C3E9.
    QCOMPARE(XmlDecoding::marker().toHex(), QByteArray("89565a44"));
    QByteArray bytes = "<?xml ve";
    XmlDecoding::transform(bytes);
    // Worked first byte: '<' is 0x3c and becomes 0x55, so the stream starts with 0x69. The second
    // call restores the text because XOR undoes itself when the stream restarts from the same x.
    QCOMPARE(bytes.toHex(), QByteArray("552a2b83f001a077"));
    XmlDecoding::transform(bytes);
    QCOMPARE(bytes, QByteArray("<?xml ve"));
}

void TestXmlDecoding::scrambleRoundTrip()
{
    const QString path = dir.filePath("round.xml");
    QByteArray plain = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><VozaVud manufacturer=\"厂家\"/>";
    plain.append(QByteArray(300, '\0')); // every byte value survives, zeros included
    for (int i = 0; i < 256; ++i)
        plain.append(char(i));
    QVERIFY(writeFile(path, plain));

    XmlDecoding encoder;
    QVERIFY(encoder.encryptionXml(path));
    const QByteArray stored = readFile(path);
    // The 4 extra bytes are the marker; the scrambled text keeps its length.
    QCOMPARE(stored.size(), plain.size() + 4);
    QVERIFY(stored.startsWith(XmlDecoding::marker()));
    QVERIFY(!stored.contains("VozaVud"));

    QByteArray text;
    QCOMPARE(XmlDecoding::readFile(path, text), 0);
    QCOMPARE(text, plain);
    QCOMPARE(readFile(path), stored); // reading never changes the file
}

void TestXmlDecoding::scramblingTwiceLeavesTheFileAlone()
{
    const QString path = dir.filePath("twice.xml");
    QVERIFY(writeFile(path, "<VozaVud/>"));
    XmlDecoding encoder;
    QVERIFY(encoder.encryptionXml(path));
    const QByteArray once = readFile(path);
    // The second call has to notice the marker and still report success, because another XOR pass
    // would turn the text back.
    QVERIFY(encoder.encryptionXml(path));
    QCOMPARE(readFile(path), once);
    QVERIFY(!encoder.encryptionXml(dir.filePath("missing.xml")));
    QVERIFY(!QFile::exists(dir.filePath("missing.xml")));
}

void TestXmlDecoding::readFileResults()
{
    // The preset text shows that the failing calls leave their output parameter alone.
    QByteArray text = "untouched";
    QCOMPARE(XmlDecoding::readFile(QString(), text), -1);
    QCOMPARE(XmlDecoding::readFile(dir.filePath("missing.xml"), text), 1);
    QCOMPARE(XmlDecoding::readFile(dir.path(), text), 1); // a folder
    QCOMPARE(text, QByteArray("untouched"));

    const QString locked = dir.filePath("locked.xml");
    QVERIFY(writeFile(locked, "<VozaVud/>"));
    QVERIFY(QFile::setPermissions(locked, QFileDevice::Permissions()));
    // Root can read files whatever their permission bits, so this check makes sense for other
    // users alone.
    if (::geteuid() != 0)
        QCOMPARE(XmlDecoding::readFile(locked, text), 1);

    const QString markerOnly = dir.filePath("marker.xml");
    QVERIFY(writeFile(markerOnly, XmlDecoding::marker()));
    QCOMPARE(XmlDecoding::readFile(markerOnly, text), 0);
    QVERIFY(text.isEmpty());
}

void TestXmlDecoding::plainFilesComeBackUnchanged_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("shorter than the marker") << QByteArray("<a");
    QTest::newRow("marker prefix only") << XmlDecoding::marker().left(3);
    QTest::newRow("UTF-8 with BOM") << QByteArray("\xef\xbb\xbf<VozaVud/>");
    // The explicit length keeps the NUL bytes, at which a plain literal would be cut.
    QTest::newRow("UTF-16") << QByteArray("\xff\xfe<\0a\0/\0>\0", 10);
    QTest::newRow("garbage") << QByteArray("\x00\x89VZ\x01\x02", 6);
}

void TestXmlDecoding::plainFilesComeBackUnchanged()
{
    QFETCH(QByteArray, bytes);
    const QString path = dir.filePath("plain.bin");
    QVERIFY(writeFile(path, bytes));
    // A non-empty start value lets the empty row prove that the output is overwritten.
    QByteArray text = "x";
    QCOMPARE(XmlDecoding::readFile(path, text), 0);
    QCOMPARE(text, bytes);
}

void TestXmlDecoding::decodeSlotReportsEveryByte()
{
    XmlDecoding decoder;
    QSignalSpy progress(&decoder, &XmlDecoding::sigDecodingProgress);
    QByteArray null;
    QCOMPARE(decoder.openByteArrayDecode(null), -1);
    QByteArray bytes = "abc";
    QCOMPARE(decoder.openByteArrayDecode(bytes), 0);
    QCOMPARE(progress.count(), 3);
    // The arguments are the last index and the current one, so 3 bytes run from (2, 0) to (2, 2).
    QCOMPARE(progress.at(0), (QVariantList{2, 0}));
    QCOMPARE(progress.at(2), (QVariantList{2, 2}));
    QCOMPARE(decoder.openByteArrayDecode(bytes), 0);
    QCOMPARE(bytes, QByteArray("abc"));
    // Empty but not null: this gives 0 and no signal, where the null array gave -1. The count
    // stays at 3 + 3.
    QByteArray empty("");
    QCOMPARE(decoder.openByteArrayDecode(empty), 0);
    QCOMPARE(progress.count(), 6);
}

void TestXmlDecoding::shippedScrambledFileMatchesItsSource()
{
    const QString xml = QStringLiteral(VOZAVUD_SOURCE_DIR "/Xml/");
    // Without this check a plain copy would pass as well, since readFile returns unmarked files as
    // they are.
    QVERIFY(readFile(xml + "VozaVud-Analog.xml").startsWith(XmlDecoding::marker()));
    QByteArray text;
    QCOMPARE(XmlDecoding::readFile(xml + "VozaVud-Analog.xml", text), 0);
    QCOMPARE(text, readFile(xml + "source/VozaVud-Analog.xml"));
}

QTEST_GUILESS_MAIN(TestXmlDecoding)
#include "tst_xmldecoding.moc"
