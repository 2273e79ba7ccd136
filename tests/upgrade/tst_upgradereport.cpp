/*
 * Pins down the byte layout of the reports UpgradeReport builds and how it judges replies.
 * Outgoing reports are 65 bytes: a zero, the marker 5A, a command byte and the payload, padded
 * with zeros. Replies carry no leading zero, so marker and command sit at offsets 0 and 1 and a
 * two-byte status follows. The rows hold finished byte arrays, and the matching test slots only
 * compare them or pass them to the static checks.
 */
#include "upgrade/core/UpgradeReport.h"

#include <QtTest>

class tst_UpgradeReport : public QObject
{
    Q_OBJECT

private slots:
    void reportBytes_data()
    {
        QTest::addColumn<QByteArray>("report");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("enter") << UpgradeReport(UpgEnter).bytes << QByteArray::fromHex("005AA0");
        QTest::newRow("restart") << UpgradeReport(UpgRestart).bytes << QByteArray::fromHex("005AA6");
        QTest::newRow("block address") << UpgradeReport::withAddress(UpgBlockAddress, 0x08004400).bytes
                                       << QByteArray::fromHex("005AA208004400");
        // The top bit is set here, so the address has to be handled as unsigned and written out in
        // full.
        QTest::newRow("address high byte first") << UpgradeReport::withAddress(UpgBlockAddress, 0xFFFFFC00).bytes
                                                 << QByteArray::fromHex("005AA2FFFFFC00");
        // The two bytes after the command give the data length, high byte first: 0004 for four
        // bytes.
        QTest::newRow("last piece") << UpgradeReport::blockData(QByteArray::fromHex("DEADBEEF")).bytes
                                    << QByteArray::fromHex("005AA30004DEADBEEF");
        const QByteArray sixty(60, char(0x11));
        // 60 is the most that fits: five leading bytes plus 60 data bytes fill the 65.
        QTest::newRow("full piece") << UpgradeReport::blockData(sixty).bytes
                                    << QByteArray::fromHex("005AA3003C") + sixty;
        // The length field must say 003C as well, so it describes the bytes kept and not the 70
        // passed in.
        QTest::newRow("too much data is cut to 60") << UpgradeReport::blockData(QByteArray(70, char(0x22))).bytes
                                                    << QByteArray::fromHex("005AA3003C") + QByteArray(60, char(0x22));
    }

    void reportBytes()
    {
        QFETCH(QByteArray, report);
        QFETCH(QByteArray, expected);
        QCOMPARE(report.size(), 65);
        QCOMPARE(report, expected.leftJustified(65, '\0'));
    }

    void replyChecks_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("matches");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<bool>("refused");
        const auto reply = [](const char *hex) { return QByteArray::fromHex(hex).leftJustified(65, '\0'); };
        QTest::newRow("accepted") << reply("5AA0FF00") << true << true << false;
        QTest::newRow("refused") << reply("5AA000FF") << true << false << true;
        QTest::newRow("other status") << reply("5AA01234") << true << false << false;
        // Both status bytes count: FF in the first alone does not mean accepted, nor FF in the
        // second alone refused. Such a reply is neither.
        QTest::newRow("status FF FF") << reply("5AA0FFFF") << true << false << false;
        QTest::newRow("wrong marker") << reply("A5A0FF00") << false << false << false;
        QTest::newRow("echo of another command") << reply("5AA1FF00") << false << false << false;
        QTest::newRow("unanswered (all zero)") << reply("") << false << false << false;
        // Marker and command are enough for a match, but without status bytes the reply is neither
        // accepted nor refused.
        QTest::newRow("two bytes only") << QByteArray::fromHex("5AA0") << true << false << false;
        QTest::newRow("empty") << QByteArray() << false << false << false;
    }

    void replyChecks()
    {
        QFETCH(QByteArray, reply);
        QFETCH(bool, matches);
        QFETCH(bool, accepted);
        QFETCH(bool, refused);
        QCOMPARE(UpgradeReport::matches(reply, UpgEnter), matches);
        QCOMPARE(UpgradeReport::isAccepted(reply, UpgEnter), accepted);
        QCOMPARE(UpgradeReport::isRefused(reply, UpgEnter), refused);
    }

    void addressOfStartReply()
    {
        // Offset 4 skips marker, command and the two status bytes; the address follows with its
        // high byte first.
        QCOMPARE(UpgradeReport::addressAt(QByteArray::fromHex("5AA7FF0008004000"), 4), 0x08004000u);
        QCOMPARE(UpgradeReport::addressAt(QByteArray::fromHex("5AA7FF00FFFFFC00"), 4), 0xFFFFFC00u);
        // Six bytes leave two of the four address bytes at offset 4, and the result is 0 rather
        // than a partial address.
        QCOMPARE(UpgradeReport::addressAt(QByteArray::fromHex("5AA7FF000800"), 4), 0u);
    }
};

QTEST_GUILESS_MAIN(tst_UpgradeReport)
#include "tst_upgradereport.moc"
