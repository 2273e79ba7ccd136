/*
 * Feeds message type, error byte, station and status into AdapterMessages::userMessage() and
 * compares the UserMessage that comes back. The table covers the choice of box, line kind, overlay
 * and header; details() covers texts and time-outs that the table can't hold. effectiveCode(),
 * which decides whether the error byte or the status counts, is also tested directly. The
 * functions are called without any adapter or window.
 */
#include "adapter/AdapterTypes.h"
#include "app/AdapterMessages.h"

#include <QtTest>

// The error channel's table: type x status x error byte -> header, line, box, overlay.
class tst_AdapterMessages : public QObject
{
    Q_OBJECT
private slots:
    // Each row gives the three inputs first and the expected result after them. An empty box means
    // no box at all, its width and success then being fillers, and a line of -1 means no line.
    void table_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("err");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("box");
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("success");
        QTest::addColumn<int>("line");
        QTest::addColumn<int>("overlay");
        QTest::addColumn<int>("header");
        QTest::addColumn<bool>("changed");
        // Short names for the overlay and header values keep each row on one line. They are ints
        // because the columns are.
        const int hide = UserMessage::OverlayHide, keep = UserMessage::OverlayUntouched, show = UserMessage::OverlayShow;
        const int none = UserMessage::HeaderUnchanged, grey = UserMessage::HeaderGreyDefault,
                  zero = UserMessage::HeaderGreyZero, forceOff = UserMessage::HeaderForceOff;
        // For type 28 an error byte can take the place of the status. 0x17 is 23, so this row must
        // give the same result as status 23 below, although the status here is 27, success.
        QTest::newRow("comm fault err 0x17 with success: timeout") << 28 << 0x17 << 27 << QString::fromUtf8("VozaVUD通信超时！") << 210 << false << 2 << hide << none << false;
        // 0x05 is not accepted as a code, so the status 27 stands and nothing is shown. Used as a
        // code it would have ended in the fallback text, as status 12 does.
        QTest::newRow("comm fault err 0x05 with success: nothing") << 28 << 0x05 << 27 << QString::fromUtf8("") << 0 << false << -1 << hide << none << false;
        QTest::newRow("comm fault status 23") << 28 << 0 << 23 << QString::fromUtf8("VozaVUD通信超时！") << 210 << false << 2 << hide << none << false;
        QTest::newRow("comm fault crc") << 28 << 0 << 20 << QString::fromUtf8("VOZAVUD通信,CRC校验错误！") << 210 << false << 2 << hide << none << false;
        QTest::newRow("comm fault mismatch") << 28 << 0 << 22 << QString::fromUtf8("VOZAVUD通信,操作指令校验错误！") << 210 << false << 2 << hide << none << false;
        QTest::newRow("comm fault disconnected") << 28 << 0 << 28 << QString::fromUtf8("") << 0 << false << -1 << hide << grey << false;
        QTest::newRow("comm fault restarting") << 28 << 0 << 29 << QString::fromUtf8("操作失败！VOZAVUD主站重启中，请稍后...") << 210 << false << 2 << hide << grey << false;
        // Code 30 stays silent for types 28, 29, 18 and 24, while type 31 does show a box for it.
        QTest::newRow("comm fault err 30 silent") << 28 << 30 << 27 << QString::fromUtf8("") << 0 << false << -1 << hide << none << false;
        // An unlisted code falls back to a CRC text as well. It differs from the text of code 20
        // in the spelling of the first word, so the exact string tells which branch was taken.
        QTest::newRow("comm fault unknown code") << 28 << 0 << 12 << QString::fromUtf8("VozaVUD通信,CRC校验错误！") << 210 << false << 2 << hide << none << false;
        QTest::newRow("data lost err 30 silent") << 29 << 30 << 25 << QString::fromUtf8("") << 0 << false << -1 << hide << none << false;
        QTest::newRow("data lost") << 29 << 0 << 25 << QString::fromUtf8("VozaVUD通信失败,数据丢失！") << 210 << false << 2 << hide << none << false;
        // The silence covers the box and the line only. The configuration still counts as changed,
        // as it does in the other rows of type 18.
        QTest::newRow("slave result status 30: silent, changed") << 18 << 0xFF << 30 << QString::fromUtf8("") << 0 << false << -1 << hide << none << true;
        QTest::newRow("usb lost status 30 silent") << 24 << 0xFE << 30 << QString::fromUtf8("") << 0 << false << -1 << hide << none << false;
        QTest::newRow("bus failure status 30") << 31 << 0 << 30 << QString::fromUtf8("通信异常，请检查设备后手动重新连接。") << 300 << false << 2 << hide << zero << false;
        // While the device is initialising the overlay is left as it is, where the other type 31
        // rows hide it.
        QTest::newRow("bus failure status 26 keeps overlay") << 31 << 0 << 26 << QString::fromUtf8("设备正在初始化，请等待完成后再操作。") << 300 << false << 2 << keep << none << false;
        QTest::newRow("bus failure other") << 31 << 0 << 24 << QString::fromUtf8("VOZAVUD通信失败!") << 300 << false << 2 << hide << none << false;
        // Error byte 1 means acknowledged only together with status 27. With any other status
        // tested here, the same byte leads to a text saying that the result is unconfirmed.
        QTest::newRow("save timeout is not an acknowledgement") << 20 << 1 << 24 << QString::fromUtf8("保存组态应答超时，保存结果未确认，请核对设备配置。") << 210 << false << 2 << hide << none << false;
        QTest::newRow("save acknowledged") << 20 << 1 << 27 << QString::fromUtf8("保存组态命令已应答。") << 210 << true << 3 << hide << none << false;
        // The start of a save gives a line of kind 0 and no box, so the user isn't interrupted
        // before there is a result.
        QTest::newRow("save started") << 20 << 0 << 27 << QString::fromUtf8("") << 0 << false << 0 << hide << none << false;
        QTest::newRow("save refused") << 20 << 3 << 27 << QString::fromUtf8("设备未就绪或有其它任务正在执行，未发送保存组态命令。") << 210 << false << 2 << hide << none << false;
        QTest::newRow("save disconnected") << 20 << 1 << 28 << QString::fromUtf8("USB通信已断开，保存结果未确认，请检查连接后核对设备配置。") << 210 << false << 2 << hide << grey << false;
        // The code is put into the text in decimal, unlike the hex error bytes of types 16 and 18.
        QTest::newRow("save other code") << 20 << 1 << 21 << QString::fromUtf8("未收到有效的保存应答（错误码 21），保存结果未确认，请核对设备配置。") << 210 << false << 2 << hide << none << false;
        QTest::newRow("param in progress") << 16 << 0xF0 << 27 << QString::fromUtf8("参数配置中，请稍后!") << 280 << true << -1 << hide << none << false;
        QTest::newRow("param forced") << 16 << 0xF1 << 27 << QString::fromUtf8("强制状态不可操作!") << 210 << false << -1 << hide << none << false;
        QTest::newRow("param done") << 16 << 0xF2 << 27 << QString::fromUtf8("ZB配置修改成功!") << 280 << true << -1 << hide << none << true;
        // The error byte appears in lower-case hex, followed by two spaces; the text for type 18
        // ends in one. The comparison is exact, so trailing spaces count.
        QTest::newRow("param other") << 16 << 0xF3 << 27 << QString::fromUtf8("修改失败!错误码:0xf3  ") << 250 << false << -1 << hide << none << false;
        QTest::newRow("slave result ok") << 18 << 0xFF << 27 << QString::fromUtf8("修改从站配置成功!") << 210 << true << -1 << hide << none << true;
        QTest::newRow("slave result offline") << 18 << 0x00 << 27 << QString::fromUtf8("从站不在线!") << 210 << false << -1 << hide << none << true;
        QTest::newRow("slave result other") << 18 << 0x5A << 27 << QString::fromUtf8("修改失败!错误码:0x5a ") << 210 << false << -1 << hide << none << true;
        QTest::newRow("address input") << 19 << 0x30 << 27 << QString::fromUtf8("输入量地址超限,设置失败!") << 210 << false << -1 << hide << none << true;
        QTest::newRow("address output") << 19 << 0x31 << 27 << QString::fromUtf8("输出量地址超限,设置失败!") << 210 << false << -1 << hide << none << true;
        // 0xFD leaves the header alone and writes a line. 0xFE, below, greys the header and writes
        // none.
        QTest::newRow("usb lost init") << 24 << 0xFD << 27 << QString::fromUtf8("设备未能在限定时间内就绪或通信初始化失败。") << 300 << false << 2 << hide << none << false;
        QTest::newRow("usb lost") << 24 << 0xFE << 27 << QString::fromUtf8("VOZAVUD通信中断,请检查USB! ") << 300 << false << -1 << hide << grey << false;
        // The one row that shows the overlay, and also the one that turns the force display off in
        // the header.
        QTest::newRow("relinked") << 25 << 0xFF << 27 << QString::fromUtf8("") << 0 << false << 3 << show << forceOff << false;
        QTest::newRow("link down") << 25 << 0xFE << 27 << QString::fromUtf8("") << 0 << false << 1 << hide << grey << false;
        QTest::newRow("offline") << 27 << 0xFE << 27 << QString::fromUtf8("") << 0 << false << 2 << hide << grey << false;
        QTest::newRow("empty list") << 17 << 0 << 27 << QString::fromUtf8("配置失败，设备数量不可为空！") << 300 << false << -1 << hide << none << false;
        // Has a line but no box, so table() checks the kind of the line and details() its text.
        QTest::newRow("process data mismatch") << 36 << 0 << 27 << QString::fromUtf8("") << 0 << false << 2 << keep << none << false;
    }
    void table()
    {
        QFETCH(int, type);
        QFETCH(int, err);
        QFETCH(int, status);
        QFETCH(QString, box);
        QFETCH(int, width);
        QFETCH(bool, success);
        QFETCH(int, line);
        QFETCH(int, overlay);
        QFETCH(int, header);
        QFETCH(bool, changed);
        // The 7 is the station number. It enters the line text of type 36 and none of the boxes
        // expected above.
        const UserMessage m = AdapterMessages::userMessage(type, quint8(err), 7, status);
        QCOMPARE(m.boxText, box);
        QCOMPARE(m.hasBox(), !box.isEmpty());
        // Without a box, its width, title and success flag have no meaning and are not compared.
        if (m.hasBox()) {
            QCOMPARE(m.boxWidth, width);
            QCOMPARE(m.boxSuccess, success);
            QCOMPARE(m.boxTitle, success ? QStringLiteral("提示") : QStringLiteral("警告"));
        }
        QCOMPARE(m.lineKind, line);
        // When a line of kind 2 comes with a box, both must say the same thing.
        if (line == 2 && !box.isEmpty())
            QCOMPARE(m.lineText, box);
        QCOMPARE(int(m.overlay), overlay);
        QCOMPARE(int(m.header), header);
        QCOMPARE(m.changeConfig, changed);
    }

    void details()
    {
        QCOMPARE(AdapterMessages::userMessage(36, 0, 7, 27).lineText,
                 QStringLiteral("从站 7 返回非过程数据帧（0x2B），本轮 IO 数据未更新。"));
        // The notice that a change is in progress closes after 5900 ms, the one for its completion
        // after 10000 ms.
        QCOMPARE(AdapterMessages::userMessage(16, 0xF0, 0, 27).boxTimeoutMs, 5900);
        QCOMPARE(AdapterMessages::userMessage(16, 0xF2, 0, 27).boxTimeoutMs, 10000);
        // A negative char read as unsigned on every platform.
        QCOMPARE(AdapterMessages::effectiveCode(28, quint8(char(-1)), 27), 27);
        // 23 is a known code and replaces the status 27 for type 28. In the next check the same
        // byte is ignored, because type 31 goes by the status alone.
        QCOMPARE(AdapterMessages::effectiveCode(28, 23, 27), 23);
        QCOMPARE(AdapterMessages::effectiveCode(31, 23, 26), 26);
    }
};

// No application object is created, since the tested functions need neither an event loop nor
// widgets.
QTEST_APPLESS_MAIN(tst_AdapterMessages)
#include "tst_adaptermessages.moc"
