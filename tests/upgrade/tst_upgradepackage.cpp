/*
 * Runs UpgradePackage over packages built in memory and checks its CRC-32, its reasons for
 * rejection, the texts it takes from the 96-byte header and the 1024-byte blocks it cuts.
 * makePackage sets the length field and the CRC coverage separately from the body, and the bytes
 * go in through write() and checkPackage() or straight into checkPackageData(). A slot ending in
 * _data fills the rows that its namesake then fetches one at a time. Test methods create their own
 * UpgradePackage, so the temporary directory is the only state they share.
 */
#include "UpgradeFixture.h"
#include "upgrade/core/UpgradePackage.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace UpgradeFixture;

class tst_UpgradePackage : public QObject
{
    Q_OBJECT

private:
    // Lives as long as the test object, so files written by one test stay until the run ends;
    // writing a name again replaces its content.
    QTemporaryDir m_dir;
    // Kept out of the slots section so that Qt Test does not run it as a test. The local QFile
    // closes on return, which flushes the bytes before the caller opens the returned path.
    QString write(const QString &name, const QByteArray &bytes)
    {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        // QVERIFY expands to a plain return and cannot be used in a function that returns a
        // QString, so a failed or short write ends the process instead.
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            qFatal("cannot write fixture");
        return path;
    }

private slots:
    void crcTableEntries()
    {
        // The table must be ready after construction alone; no initCrc32Table() call comes first.
        UpgradePackage package;
        const auto &table = package.crcTable();
        QCOMPARE(table[0], 0x00000000u);
        QCOMPARE(table[1], 0x77073096u);
        // Index 128 is 0x80: seven right shifts bring its single bit to the lowest place and the
        // eighth step XORs in the polynomial, so the entry is the reversed polynomial itself.
        QCOMPARE(table[128], 0xEDB88320u);
        QCOMPARE(table[255], 0x2D02EF8Du);
    }

    void crcCheckValues_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<uint>("crc");
        QTest::newRow("check string") << QByteArray("123456789") << 0xCBF43926u;
        // With no input the start value 0xFFFFFFFF meets the final inversion unchanged, which
        // gives 0.
        QTest::newRow("empty") << QByteArray() << 0x00000000u;
        QTest::newRow("one byte") << QByteArray("a") << 0xE8B7BE43u;
        QTest::newRow("sentence") << QByteArray("The quick brown fox jumps over the lazy dog") << 0x414FA339u;
        // The expected value comes from the fixture's own CRC routine, so this row compares two
        // implementations instead of a published constant.
        QTest::newRow("4096 pattern bytes") << patternBody(4096) << referenceCrc32(patternBody(4096));
    }

    void crcCheckValues()
    {
        QFETCH(QByteArray, data);
        QFETCH(uint, crc);
        UpgradePackage package;
        QCOMPARE(package.crc32(reinterpret_cast<const uchar *>(data.constData()), data.size()), crc);
    }

    // The table is built from the bit-reversed polynomial, whichever polynomial is given.
    void crcOtherPolynomial()
    {
        UpgradePackage package;
        package.initCrc32Table(0x1EDC6F41);
        // The same nine digits as in the "check string" row, now with the CRC-32C polynomial and
        // its well-known check value. A table left over from construction would give 0xCBF43926
        // again.
        const QByteArray data("123456789");
        QCOMPARE(package.crc32(reinterpret_cast<const uchar *>(data.constData()), data.size()), 0xE3069283u);
    }

    void acceptedPackage()
    {
        const QByteArray file = makePackage(patternBody(2000), 2000, 2000, "VUD-ADAPTER", "VUDAPP 2.1.0 release");
        UpgradePackage package;
        QCOMPARE(package.checkPackage(write("good.qpk", file)), UpgradePackage::Check::Accepted);
        QVERIFY(package.isLoaded());
        QCOMPARE(package.packageCategory(), QStringLiteral("VUD-ADAPTER"));
        QCOMPARE(package.packageVersion(), QStringLiteral("2.1.0"));
        // 96 header bytes plus 2000 body bytes make 2096. That needs three blocks of 1024, so the
        // total below is 3072 and includes the padding.
        QCOMPARE(package.packageFileSize(), qint64(2096));
        QCOMPARE(package.packageBlocks().size(), 3);
        QCOMPARE(package.packageTotalBytes(), 3072);
        QCOMPARE(package.packageBlocks().first().left(96), file.left(96));
    }

    void rejectedPackage_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<int>("expected");
        const QByteArray good = makePackage(patternBody(3000));
        QByteArray headerCrc = good;
        // Flips one bit of the stored header CRC, which starts at offset 92. The copies detach on
        // writing, so good stays intact for the rows that cut it.
        headerCrc[92] = char(headerCrc[92] ^ 0x01);
        QByteArray headerText = good;
        headerText[30] = 'X';
        QByteArray bodyByte = good;
        // Body offset 1500 lies behind the header, so the header CRC still matches and the check
        // gets as far as the body CRC.
        bodyByte[96 + 1500] = char(bodyByte[96 + 1500] ^ 0x80);
        const QByteArray body = patternBody(3000);
        using C = UpgradePackage::Check;
        QTest::newRow("header CRC field") << headerCrc << int(C::HeaderCrcMismatch);
        QTest::newRow("header text changed") << headerText << int(C::HeaderCrcMismatch);
        QTest::newRow("body byte changed") << bodyByte << int(C::BodyCrcMismatch);
        // 2500 bytes leave 2404 of the 3000 body bytes. The missing bytes must be reported as a
        // length error, not as a CRC mismatch.
        QTest::newRow("file cut short") << good.left(2500) << int(C::BodyShorterThanLength);
        // The CRC covers the 3000 bytes present and would match, so the length field of 3001 is
        // the sole reason to reject.
        QTest::newRow("body one byte shorter than L") << makePackage(body, 3001, 3000) << int(C::BodyShorterThanLength);
        // One byte less than a header; a file of exactly 96 bytes is accepted, as the "header
        // only" rows show.
        QTest::newRow("95 bytes") << good.left(95) << int(C::TooShort);
        QTest::newRow("empty file") << QByteArray() << int(C::TooShort);
    }

    // A rejected file leaves nothing loaded but keeps the texts of the last accepted package.
    void rejectedPackage()
    {
        QFETCH(QByteArray, file);
        QFETCH(int, expected);
        UpgradePackage package;
        // Loads a valid package first. On a fresh object the checks below would pass even if a
        // rejection failed to drop the old blocks.
        QCOMPARE(package.checkPackage(write("first.qpk", makePackage(patternBody(100), 100, 100, "FIRST", "A 1.0.0"))),
                 UpgradePackage::Check::Accepted);
        QCOMPARE(int(package.checkPackage(write("bad.qpk", file))), expected);
        QVERIFY(!package.isLoaded());
        QCOMPARE(package.packageTotalBytes(), 0);
        QCOMPARE(package.packageCategory(), QStringLiteral("FIRST"));
        QCOMPARE(package.packageVersion(), QStringLiteral("1.0.0"));
    }

    void rejectedFiles()
    {
        UpgradePackage package;
        QCOMPARE(package.checkPackage(m_dir.filePath("missing.qpk")), UpgradePackage::Check::OpenFailed);

        QFile big(m_dir.filePath("big.qpk"));
        QVERIFY(big.open(QIODevice::WriteOnly));
        // resize() sets the length without writing the content from memory, and one byte above the
        // limit is the smallest size that must be refused.
        QVERIFY(big.resize(UpgradePackage::MaxFileSize + 1));
        big.close();
        QCOMPARE(package.checkPackage(big.fileName()), UpgradePackage::Check::TooLarge);
        QVERIFY(!package.isLoaded());
    }

    // L trims only the last 4096-byte piece; full pieces before it are covered whatever L says.
    void bodyLengthRule_data()
    {
        QTest::addColumn<int>("bodySize");
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("crcBytes");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("body equals L") << 5000 << 5000 << 5000 << true;
        // The first piece takes 4096 bytes, and the remaining 904 are trimmed to 404 to reach
        // 4500.
        QTest::newRow("bytes beyond L in last piece") << 5000 << 4500 << 4500 << true;
        QTest::newRow("beyond L but CRC over all") << 5000 << 4500 << 5000 << false;
        // Two full pieces feed 8192 bytes, already past the length of 5000, so the last 1808 bytes
        // add nothing. The next row shows that a CRC over exactly 5000 bytes is therefore refused.
        QTest::newRow("L inside a full piece: full pieces fed") << 10000 << 5000 << 8192 << true;
        QTest::newRow("L inside a full piece: CRC up to L") << 10000 << 5000 << 5000 << false;
        QTest::newRow("exactly one piece") << 4096 << 4096 << 4096 << true;
        // The second piece is full but also the last one, so it is trimmed away completely.
        QTest::newRow("two pieces, L one piece") << 8192 << 4096 << 4096 << true;
        QTest::newRow("header only") << 0 << 0 << 0 << true;
        QTest::newRow("L zero") << 100 << 0 << 0 << true;
    }

    void bodyLengthRule()
    {
        QFETCH(int, bodySize);
        QFETCH(int, length);
        QFETCH(int, crcBytes);
        QFETCH(bool, accepted);
        UpgradePackage package;
        const auto result = package.checkPackageData(makePackage(patternBody(bodySize), quint32(length), crcBytes));
        QCOMPARE(result == UpgradePackage::Check::Accepted, accepted);
        // No row has a body shorter than its length field, so a refusal here has to come from the
        // body CRC.
        if (!accepted)
            QCOMPARE(result, UpgradePackage::Check::BodyCrcMismatch);
    }

    void headerTexts_data()
    {
        QTest::addColumn<QByteArray>("category");
        QTest::addColumn<QByteArray>("nameVersion");
        QTest::addColumn<QString>("expectedCategory");
        QTest::addColumn<QString>("expectedVersion");
        QTest::newRow("word blank version") << QByteArray("CAT") << QByteArray("APP 1.2.3") << "CAT" << "1.2.3";
        // The version is the text between the first and second blank, which is empty here.
        QTest::newRow("two blanks") << QByteArray("CAT") << QByteArray("APP  1.2.3") << "CAT" << "";
        QTest::newRow("no blank") << QByteArray("CAT") << QByteArray("APP1.2.3") << "CAT" << "";
        QTest::newRow("third word ignored") << QByteArray("CAT") << QByteArray("APP 1.2.3 beta") << "CAT" << "1.2.3";
        // The explicit sizes 7 and 12 keep the bytes behind the zero; without them QByteArray
        // would stop at it and the row would test nothing.
        QTest::newRow("bytes after zero ignored") << QByteArray("CAT\0XYZ", 7) << QByteArray("APP 1.0\0 9.9", 12) << "CAT" << "1.0";
        // 16 and 24 characters fill their fields to the last byte, so reading has to stop at the
        // field's end without a terminator.
        QTest::newRow("full fields, no zero") << QByteArray("ABCDEFGHIJKLMNOP") << QByteArray("ABCDEFGHIJK LMNOPQRSTUVW")
                                              << "ABCDEFGHIJKLMNOP" << "LMNOPQRSTUVW";
        QTest::newRow("latin-1") << QByteArray("K\xE4t") << QByteArray("APP 1.0\xE9") << QString::fromUtf8("Kät")
                                 << QString::fromUtf8("1.0é");
    }

    void headerTexts()
    {
        QFETCH(QByteArray, category);
        QFETCH(QByteArray, nameVersion);
        QFETCH(QString, expectedCategory);
        QFETCH(QString, expectedVersion);
        UpgradePackage package;
        QCOMPARE(package.checkPackageData(makePackage(patternBody(10), 10, 10, category, nameVersion)),
                 UpgradePackage::Check::Accepted);
        QCOMPARE(package.packageCategory(), expectedCategory);
        QCOMPARE(package.packageVersion(), expectedVersion);
    }

    void blocks_data()
    {
        QTest::addColumn<int>("fileSize");
        QTest::addColumn<int>("blockCount");
        QTest::newRow("header only") << 96 << 1;
        QTest::newRow("one full block") << 1024 << 1;
        QTest::newRow("one byte over") << 1025 << 2;
        QTest::newRow("two full blocks") << 2048 << 2;
        QTest::newRow("three, padded") << 3000 << 3;
    }

    // The whole file, header first, in 1024-byte blocks; the last one filled with 0xFF.
    void blocks()
    {
        QFETCH(int, fileSize);
        QFETCH(int, blockCount);
        // The size in the row counts the header, so it must be at least 96.
        const QByteArray file = makePackage(patternBody(fileSize - 96));
        UpgradePackage package;
        QCOMPARE(package.checkPackageData(file), UpgradePackage::Check::Accepted);
        const QList<QByteArray> &blocks = package.packageBlocks();
        QCOMPARE(blocks.size(), blockCount);
        QCOMPARE(package.packageTotalBytes(), blockCount * 1024);
        QByteArray joined;
        for (const QByteArray &block : blocks) {
            QCOMPARE(block.size(), 1024);
            joined += block;
        }
        QCOMPARE(joined.left(fileSize), file);
        // For 3000 bytes this expects 72 fill bytes (3072 - 3000); when the file ends on a block
        // boundary both sides are empty.
        QCOMPARE(joined.mid(fileSize), QByteArray(blockCount * 1024 - fileSize, char(0xFF)));
    }

    void clearBlocksKeepsTexts()
    {
        UpgradePackage package;
        QCOMPARE(package.checkPackageData(makePackage(patternBody(10))), UpgradePackage::Check::Accepted);
        package.clearBlocks();
        QVERIFY(!package.isLoaded());
        // The version comes from the default header text of makePackage.
        QCOMPARE(package.packageVersion(), QStringLiteral("1.2.3"));
    }
};

QTEST_GUILESS_MAIN(tst_UpgradePackage)
#include "tst_upgradepackage.moc"
