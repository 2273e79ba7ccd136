/*
 * Drives SlaveAllInfo widgets directly, without a bus: each test fills a table from a hand-built
 * record, edits cells, clicks the button and reads the result from a signal spy, the recorded
 * message boxes or the widgets. Every test function and data row makes its own table, so nothing
 * carries over but the request numbers, which go on rising from one table to the next. The order
 * matters: fill() gives the cells their editors, a click issues a request under a new id, and the
 * table stays busy until an outcome with that id or an abort arrives.
 */
#include "views/rawtable/SlaveAllInfo.h"

#include "../support/NotifyRecorder.h"

#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QtTest>

// The raw parameter table: what it decodes from a module record, the 22-byte block it writes,
// the writes it refuses before anything is sent, and how it takes its outcome.
class tst_SlaveAllInfo : public QObject
{
    Q_OBJECT
private slots:
    void decodesTwelveRows();
    void unchangedBlockCarriesTheRecord();
    void editsReachTheBlock();
    void refusals_data();
    void refusals();
    void acceptsTheLastFittingArea_data();
    void acceptsTheLastFittingArea();
    void shortRecordDisablesTheTable_data();
    void shortRecordDisablesTheTable();
    void outcomes_data();
    void outcomes();
    void busyIgnoresClicksAndOlderIds();
    void idsNeverRepeatAcrossTables();

private:
    static QByteArray sampleRecord();
    // Gives the line edit inside a cell. Use it only for cells that have one (rows 0 to 2 and 8 to
    // 11, columns 1 and 3), because the callers dereference the result unchecked; the plain cells
    // of rows 3 to 7 are read with text().
    static QLineEdit *field(SlaveAllInfo &t, int row, int column)
    {
        return qobject_cast<QLineEdit *>(t.findChild<QTableWidget *>("tableWidget")->cellWidget(row, column));
    }
    // A cell without an item gives an empty string, so a missing cell shows up as a failed
    // comparison.
    static QString text(SlaveAllInfo &t, int row, int column)
    {
        QTableWidgetItem *item = t.findChild<QTableWidget *>("tableWidget")->item(row, column);
        return item ? item->text() : QString();
    }
    static QPushButton *button(SlaveAllInfo &t) { return t.findChild<QPushButton *>("pushButton"); }
};

// Each area is a 16-bit word, low byte first, with the length in the lower 7 bits and the address
// in the upper 9. Bytes 85 01 are 0x0185 = 389 = 3 * 128 + 5; bytes 10 10 are 0x1010 = 4112 = 32 *
// 128 + 16. Bytes 32 to 63 stay zero.
QByteArray tst_SlaveAllInfo::sampleRecord()
{
    QByteArray r(64, '\0');
    r[0] = 0x01;
    r[1] = 7;
    r[2] = char(0x85); // input: address 3, length 5
    r[3] = 0x01;
    r[4] = 0x10; // output: address 32, length 16
    r[5] = 0x10;
    r[6] = 0x02;
    r[7] = char(0xA5);
    r[8] = 0x01; // module type 0x3101
    r[9] = 0x31;
    r[10] = 0x0B;
    r[11] = 0x0C;
    r[12] = 0x1D;
    r[13] = 0x2E;
    r[14] = 0x12;
    r[15] = 0x34;
    // Gives the eight configuration words the bytes 0x20 to 0x2F, all different, so a swapped or
    // shifted word cannot pass unnoticed.
    for (int i = 16; i < 32; ++i)
        r[i] = char(0x10 + i);
    return r;
}

void tst_SlaveAllInfo::decodesTwelveRows()
{
    SlaveAllInfo t;
    t.fill(7, sampleRecord());
    auto *table = t.findChild<QTableWidget *>("tableWidget");
    QCOMPARE(table->rowCount(), 12);
    QCOMPARE(table->columnCount(), 4);
    QCOMPARE(table->horizontalHeaderItem(0)->text(), QStringLiteral("数据类型"));
    QCOMPARE(text(t, 0, 0), QStringLiteral("站号"));
    QCOMPARE(field(t, 0, 1)->text(), QStringLiteral("7"));
    QCOMPARE(field(t, 1, 1)->text(), QStringLiteral("3"));
    QCOMPARE(field(t, 1, 3)->text(), QStringLiteral("5"));
    QCOMPARE(field(t, 2, 1)->text(), QStringLiteral("32"));
    QCOMPARE(field(t, 2, 3)->text(), QStringLiteral("16"));
    QCOMPARE(text(t, 3, 0), QStringLiteral("中继层数"));
    QCOMPARE(text(t, 3, 1), QStringLiteral("02"));
    QCOMPARE(text(t, 3, 3), QStringLiteral("A5"));
    QCOMPARE(text(t, 4, 1), QStringLiteral("3101"));
    QCOMPARE(text(t, 5, 1), QStringLiteral("0B"));
    QCOMPARE(text(t, 5, 3), QStringLiteral("0C"));
    QCOMPARE(text(t, 6, 1), QStringLiteral("1D"));
    QCOMPARE(text(t, 6, 3), QStringLiteral("2E"));
    QCOMPARE(text(t, 7, 1), QStringLiteral("1234")); // byte order as stored
    // Two words share a row. Word 5 lands in row 8 + 5 / 2 = 10, with its label in column 2 and
    // its editor in column 3.
    for (int word = 0; word < 8; ++word) {
        const int row = 8 + word / 2;
        const int column = (word % 2) * 2;
        QCOMPARE(text(t, row, column), QStringLiteral("CFG%1").arg(word));
        // Word 0 is stored as 20 21 and has to read 0x2120. toUpper() applies to the digits alone,
        // so the prefix keeps its small x.
        const int lo = 0x10 + 16 + 2 * word;
        QCOMPARE(field(t, row, column + 1)->text(),
                 "0x" + QStringLiteral("%1%2").arg(lo + 1, 2, 16, QLatin1Char('0')).arg(lo, 2, 16, QLatin1Char('0')).toUpper());
    }
}

// Pins the layout of the written block: byte 0 is left 0, byte 1 is the station, bytes 2 to 5 are
// the two area words and bytes 6 to 21 repeat record bytes 16 to 31. Record bytes 6 to 15, which
// the table shows as plain text, are not written.
void tst_SlaveAllInfo::unchangedBlockCarriesTheRecord()
{
    SlaveAllInfo t;
    QSignalSpy sent(&t, &SlaveAllInfo::sigSlaveConfigChange);
    const QByteArray r = sampleRecord();
    t.fill(7, r);
    button(t)->click();
    QCOMPARE(sent.count(), 1);
    QByteArray expected(22, '\0');
    expected[1] = 7;
    expected.replace(2, 4, r.mid(2, 4));
    expected.replace(6, 16, r.mid(16, 16));
    QCOMPARE(sent.at(0).at(1).toByteArray().toHex(), expected.toHex());
    QCOMPARE(sent.at(0).at(0).toULongLong() >> 62, 0ull); // no issuer tag
    QVERIFY(t.isBusy());
    QCOMPARE(button(t)->text(), QStringLiteral("修改中..."));
}

void tst_SlaveAllInfo::editsReachTheBlock()
{
    SlaveAllInfo t;
    t.fill(7, sampleRecord());
    field(t, 0, 1)->setText("128");
    field(t, 1, 1)->setText("511");
    field(t, 1, 3)->setText("1");
    field(t, 2, 1)->setText("0");
    field(t, 2, 3)->setText("0");
    field(t, 8, 1)->setText("0x1234");
    // The value is limited in the editor at once: the text reads 0xFFFF before a block is asked
    // for.
    field(t, 8, 3)->setText("1FFFF"); // above 0xFFFF
    QCOMPARE(field(t, 8, 3)->text(), QStringLiteral("0xFFFF"));
    // Row 11, column 3 is CFG7, at block offset 6 + 2 * 7 = 20. Lower case and a missing 0x prefix
    // are both accepted.
    field(t, 11, 3)->setText("beef");
    const QByteArray block = t.writeBlock();
    QCOMPARE(quint8(block[1]), quint8(128));
    // Address 511 and length 1 give 511 * 128 + 1 = 65409 = 0xFF81, sent as 81 FF.
    QCOMPARE(quint8(block[2]), quint8(0x81)); // 511 = bit 0 in byte 2, bits 1..8 in byte 3
    QCOMPARE(quint8(block[3]), quint8(0xFF));
    QCOMPARE(quint8(block[4]), quint8(0));
    QCOMPARE(quint8(block[5]), quint8(0));
    QCOMPARE(block.mid(6, 2).toHex(), QByteArray("3412"));
    QCOMPARE(block.mid(8, 2).toHex(), QByteArray("ffff"));
    QCOMPARE(block.mid(20, 2).toHex(), QByteArray("efbe"));
}

// Each row names the cell to edit, the text and the one message expected. A value of the form
// "500;13" sets the address and then the length of the same row.
void tst_SlaveAllInfo::refusals_data()
{
    QTest::addColumn<int>("bitSize");
    QTest::addColumn<int>("alignment");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("message");
    const QString station = QStringLiteral("站号不可超过128!");
    const QString inAddr = QStringLiteral("输入地址超限,参数修改失败!");
    const QString outAddr = QStringLiteral("输出地址超限,参数修改失败!");
    QTest::newRow("station 129") << 1 << 1 << 0 << 1 << "129" << station;
    // 300 cut to one byte is 300 - 256 = 44, a valid station, so the range has to be checked on
    // the number as typed.
    QTest::newRow("station 300 does not wrap to 44") << 1 << 1 << 0 << 1 << "300" << station;
    QTest::newRow("negative station") << 1 << 1 << 0 << 1 << "-1" << station;
    // The address field has nine bits; 512 needs a tenth and would be left as 0.
    QTest::newRow("input address 512 does not wrap to 0") << 1 << 1 << 1 << 1 << "512" << inAddr;
    // The length field has seven bits, so 127 is the largest value it can hold.
    QTest::newRow("input length 128") << 1 << 1 << 1 << 3 << "128"
                                      << QStringLiteral("输入长度超限,参数修改失败!");
    QTest::newRow("output length -1") << 1 << 1 << 2 << 3 << "-1" << QStringLiteral("输出长度超限,参数修改失败!");
    QTest::newRow("output address 600") << 1 << 1 << 2 << 1 << "600" << outAddr;
    // Output area 32 + 16 channels; the input area is set to 500 + 13 bits.
    QTest::newRow("input end 513 in bits") << 1 << 1 << 1 << 1 << "500;13" << inAddr;
    // 9 channels of 1 bit take two whole bytes in byte addressing: 504 + 16 > 512.
    QTest::newRow("byte mode rounds the length up") << 1 << 8 << 1 << 1 << "504;9" << inAddr;
    // One 16-bit channel from bit 500 ends at 516.
    QTest::newRow("bits per channel count") << 16 << 1 << 1 << 1 << "500;1" << inAddr;
    QTest::newRow("output of 16-bit channels") << 16 << 1 << 2 << 1 << "480;3" << outAddr;
    // Text that is no number would go out as 0 (the engine then names a station conflict).
    QTest::newRow("station abc") << 1 << 1 << 0 << 1 << "abc" << QStringLiteral("站号不是有效的数字,参数修改失败!");
    QTest::newRow("empty station") << 1 << 1 << 0 << 1 << "" << QStringLiteral("站号不是有效的数字,参数修改失败!");
    // This number is beyond a signed 64-bit integer but is still made of digits, so the limit
    // message is due and not the one for text that is no number.
    QTest::newRow("station of 19 digits") << 1 << 1 << 0 << 1 << "9999999999999999999" << station;
    QTest::newRow("input address x") << 1 << 1 << 1 << 1 << "x" << QStringLiteral("输入地址不是有效的数字,参数修改失败!");
    QTest::newRow("output length 1.5") << 1 << 1 << 2 << 3 << "1.5"
                                       << QStringLiteral("输出长度不是有效的数字,参数修改失败!");
    // 2^32 cut to 32 bits is 0, which would pass as an address.
    QTest::newRow("input address 4294967296") << 1 << 1 << 1 << 1 << "4294967296" << inAddr;
    QTest::newRow("CFG5 not hexadecimal") << 1 << 1 << 10 << 3 << "0xZZ"
                                          << QStringLiteral("CFG5不是有效的数字,参数修改失败!");
}

// Starts from a record that passes the checks and spoils one row, so the message can be traced to
// that edit. A refusal has to happen before the signal: nothing is emitted, one box appears and
// the table stays usable.
void tst_SlaveAllInfo::refusals()
{
    QFETCH(int, bitSize);
    QFETCH(int, alignment);
    QFETCH(int, row);
    QFETCH(int, column);
    QFETCH(QString, value);
    QFETCH(QString, message);
    NotifyRecorder notify;
    SlaveAllInfo t;
    t.setAreaUnits(bitSize, alignment);
    QByteArray r = sampleRecord();
    // With both input bytes zero the input area is address 0, length 0. The output word becomes
    // 0x1001, one channel at 32, which ends at 48 even with 16-bit channels and so never causes a
    // refusal by itself.
    r[2] = 0;
    r[3] = 0; // input area empty
    r[4] = 0x01; // output: 1 channel at 32
    t.fill(7, r);
    const QStringList parts = value.split(';');
    field(t, row, column)->setText(parts.at(0));
    if (parts.size() > 1)
        field(t, row, 3)->setText(parts.at(1));
    QSignalSpy sent(&t, &SlaveAllInfo::sigSlaveConfigChange);
    button(t)->click();
    QCOMPARE(sent.count(), 0);
    // Comparing the whole list also proves that a refused click raises just one box.
    QCOMPARE(notify.texts("message"), QStringList{message});
    QCOMPARE(notify.calls.first().title, QStringLiteral("警告"));
    QCOMPARE(notify.calls.first().minWidth, 210);
    QVERIFY(!t.isBusy());
    QVERIFY(button(t)->isEnabled());
}

// Every row ends exactly at bit 512: 500 + 12, 511 + 1, 504 + 8 and 448 + 4 * 16. One more bit
// would be refused.
void tst_SlaveAllInfo::acceptsTheLastFittingArea_data()
{
    QTest::addColumn<int>("bitSize");
    QTest::addColumn<int>("alignment");
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("length");
    QTest::newRow("512 is the last end") << 1 << 1 << 500 << 12;
    QTest::newRow("station 128, address 511, length 1") << 1 << 1 << 511 << 1;
    // Byte addressing changes how the length is rounded, but the raw address stays a bit number:
    // 504 is typed here, not 63.
    QTest::newRow("byte mode, a whole byte") << 1 << 8 << 504 << 8;
    QTest::newRow("16-bit channels ending at 512") << 16 << 1 << 448 << 4;
}

void tst_SlaveAllInfo::acceptsTheLastFittingArea()
{
    QFETCH(int, bitSize);
    QFETCH(int, alignment);
    QFETCH(int, address);
    QFETCH(int, length);
    NotifyRecorder notify;
    SlaveAllInfo t;
    t.setAreaUnits(bitSize, alignment);
    QByteArray r = sampleRecord();
    r[4] = 0;
    r[5] = 0;
    // Station 128 goes with every row, so the highest station is accepted along with each area.
    t.fill(128, r);
    field(t, 1, 1)->setText(QString::number(address));
    field(t, 1, 3)->setText(QString::number(length));
    QSignalSpy sent(&t, &SlaveAllInfo::sigSlaveConfigChange);
    button(t)->click();
    QCOMPARE(sent.count(), 1);
    QVERIFY(notify.calls.isEmpty());
    const QByteArray block = sent.at(0).at(1).toByteArray();
    QCOMPARE(quint8(block[1]), quint8(128));
    // For address 500 and length 12 the word is 500 * 128 + 12 = 64012 = 0xFA0C, read back from
    // bytes 0C FA.
    QCOMPARE(int(quint8(block[2]) | (quint8(block[3]) << 8)), (address << 7) | length);
}

// 32 bytes is the least that works, because the last configuration word ends at record byte 31.
void tst_SlaveAllInfo::shortRecordDisablesTheTable_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("usable");
    QTest::newRow("31 bytes") << 31 << false;
    QTest::newRow("32 bytes") << 32 << true;
}

void tst_SlaveAllInfo::shortRecordDisablesTheTable()
{
    QFETCH(int, size);
    QFETCH(bool, usable);
    SlaveAllInfo t;
    t.fill(3, sampleRecord().left(size));
    QCOMPARE(button(t)->isEnabled(), usable);
    QCOMPARE(t.findChild<QTableWidget *>("tableWidget")->isEnabled(), usable);
    // Compares the answer to "are there twelve rows" with usable; a short record must not build
    // the full table.
    QCOMPARE(t.findChild<QTableWidget *>("tableWidget")->rowCount() == 12, usable);
    if (!usable)
        QCOMPARE(button(t)->toolTip(), QStringLiteral("设备参数数据长度不足，无法修改。"));
}

// The rules behind the rows: without a text, success wins over uncertain; a text always replaces
// the standard tool tip; a box appears only for a text that does not come with a plain, certain
// success.
void tst_SlaveAllInfo::outcomes_data()
{
    QTest::addColumn<bool>("success");
    QTest::addColumn<bool>("uncertain");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("toolTip");
    QTest::addColumn<bool>("box");
    QTest::newRow("success") << true << false << QString() << QStringLiteral("参数修改成功。") << false;
    QTest::newRow("success and uncertain") << true << true << QString() << QStringLiteral("参数修改成功。") << false;
    QTest::newRow("uncertain") << false << true << QString() << QStringLiteral("参数写入结果不确定，请重新读取设备配置。")
                               << false;
    QTest::newRow("failure") << false << false << QString() << QStringLiteral("参数修改失败。") << false;
    QTest::newRow("refusal with text") << false << false << QStringLiteral("从站不在线，未执行参数修改。")
                                       << QStringLiteral("从站不在线，未执行参数修改。") << true;
    // Sets success as well as uncertain, and still expects the box: a text on an unconfirmed write
    // has to be seen.
    QTest::newRow("uncertain with text") << true << true << QStringLiteral("未确认") << QStringLiteral("未确认") << true;
    QTest::newRow("success with text") << true << false << QStringLiteral("好") << QStringLiteral("好") << false;
}

// Plays the receiver of the signal: after the click, requestCounter() is the id of the pending
// request, and handing it back with an outcome ends the busy state whatever the outcome is.
void tst_SlaveAllInfo::outcomes()
{
    QFETCH(bool, success);
    QFETCH(bool, uncertain);
    QFETCH(QString, message);
    QFETCH(QString, toolTip);
    QFETCH(bool, box);
    NotifyRecorder notify;
    SlaveAllInfo t;
    t.fill(7, sampleRecord());
    button(t)->click();
    QVERIFY(t.isBusy());
    t.onConfigChangeFinished(t.requestCounter(), success, uncertain, message);
    QVERIFY(!t.isBusy());
    QCOMPARE(button(t)->text(), QStringLiteral("修改参数"));
    QVERIFY(button(t)->isEnabled());
    QCOMPARE(button(t)->toolTip(), toolTip);
    QCOMPARE(notify.texts("message"), box ? QStringList{message} : QStringList());
}

void tst_SlaveAllInfo::busyIgnoresClicksAndOlderIds()
{
    NotifyRecorder notify;
    SlaveAllInfo t;
    QSignalSpy sent(&t, &SlaveAllInfo::sigSlaveConfigChange);
    t.fill(7, sampleRecord());
    button(t)->click();
    // Calling the slot directly gets past the button, so the busy check inside the handler is what
    // is tested.
    t.on_pushButton_clicked(); // the handler itself refuses while busy
    QCOMPARE(sent.count(), 1);
    const qulonglong id = t.requestCounter();
    // An outcome under any id but the pending one must leave the table busy.
    t.onConfigChangeFinished(id - 1, true, false, QString());
    QVERIFY(t.isBusy());
    t.abortConfigChange(QStringLiteral("设备对象已失效，参数修改已终止。"));
    QVERIFY(!t.isBusy());
    QCOMPARE(button(t)->toolTip(), QStringLiteral("设备对象已失效，参数修改已终止。"));
    QCOMPARE(notify.texts("message"), QStringList{QStringLiteral("设备对象已失效，参数修改已终止。")});
    t.abortConfigChange(QStringLiteral("x")); // not busy: nothing
    QCOMPARE(notify.calls.size(), 1);
    // A late outcome of the aborted request changes nothing.
    t.onConfigChangeFinished(id, true, false, QString());
    QCOMPARE(button(t)->toolTip(), QStringLiteral("设备对象已失效，参数修改已终止。"));
}

// The ids have to come from something that outlives a single table. If each table counted from the
// start, a late outcome for a deleted table could match the first request of its successor.
void tst_SlaveAllInfo::idsNeverRepeatAcrossTables()
{
    qulonglong first = 0;
    {
        // The inner scope destroys this table while its request is still open.
        SlaveAllInfo t;
        t.fill(7, sampleRecord());
        button(t)->click();
        first = t.requestCounter();
    }
    SlaveAllInfo next;
    next.fill(7, sampleRecord());
    button(next)->click();
    QVERIFY(first != 0);
    QVERIFY(next.requestCounter() > first);
    // The outcome of the abandoned table's request does not end the new one.
    next.onConfigChangeFinished(first, true, false, QString());
    QVERIFY(next.isBusy());
}

// Supplies main(). The class has Q_OBJECT inside a .cpp file, so its generated .moc has to be
// included below it.
QTEST_MAIN(tst_SlaveAllInfo)
#include "tst_slaveallinfo.moc"
