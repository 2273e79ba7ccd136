/*
 * Turns one adapter outcome, given as a type, an error byte, a station number and a transport
 * status, into a UserMessage without touching a window. userMessage first settles the effective
 * transport code, then silences what follows a suspended link, and only then lets a helper for the
 * type fill in the line, box and header. Whatever a helper leaves alone keeps the struct's
 * default, so an unlisted type yields neither line nor box and merely hides the overlay.
 * withFailures stands apart and appends a shortened list of failures to a text.
 */
#include "app/AdapterMessages.h"

#include "adapter/AdapterTypes.h"
#include "comm/CommStatus.h"

#include <QCoreApplication>

namespace {

// Looks texts up under the AdapterManage context. Translations are keyed by context, so another
// name here would lose the ones filed under it.
QString tr(const char *text)
{
    return QCoreApplication::translate("AdapterManage", text);
}

// A warning shown twice: as a line of kind 2 and in a box.
void warnBoth(UserMessage &m, const QString &text, int width)
{
    m.lineKind = 2;
    m.lineText = text;
    m.boxTitle = tr("警告");
    m.boxText = text;
    m.boxWidth = width;
}

// Setting the title is what makes hasBox() true. The timeout is not touched, so a caller that
// wants other than the default 10000 ms sets it afterwards.
void box(UserMessage &m, const QString &text, int width, bool success = false)
{
    m.boxTitle = success ? tr("提示") : tr("警告");
    m.boxText = text;
    m.boxSuccess = success;
    m.boxWidth = width;
}

// The code is printed in lower-case hex without padding: 0x0A appears as 0xa. The trail is
// appended unchanged.
QString failureCode(quint8 err, const QString &trail)
{
    return tr("修改失败!错误码:0x") + QString::number(err, 16) + trail;
}

// c is the effective code, not the raw status. Codes 27 and 28 return before warnBoth and so show
// no text, though 28 still greys the header; 29 does both.
void commFault(UserMessage &m, int c)
{
    QString text;
    switch (c) {
    case 21:
        text = tr("VozaVUD通信失败,指令未确认！");
        break;
    case 22:
        text = tr("VOZAVUD通信,操作指令校验错误！");
        break;
    case 23:
    case 24:
        text = tr("VozaVUD通信超时！");
        break;
    case 25:
        text = tr("VozaVUD通信失败,数据丢失！");
        break;
    case 26:
        text = tr("VozaVUD通信失败,指令未发送！");
        break;
    case 27:
        return;
    case 28:
        m.header = UserMessage::HeaderGreyDefault;
        return;
    case 29:
        m.header = UserMessage::HeaderGreyDefault;
        text = tr("操作失败！VOZAVUD主站重启中，请稍后...");
        break;
    case 20:
        text = tr("VOZAVUD通信,CRC校验错误！");
        break;
    default:
        text = tr("VozaVUD通信,CRC校验错误！");
        break;
    }
    warnBoth(m, text, 210);
}

void paramResult(UserMessage &m, quint8 err)
{
    switch (err) {
    case 0xF0:
        box(m, tr("参数配置中，请稍后!"), 280, true);
        // Set after box(), replacing the default of 10000 ms for this one code.
        m.boxTimeoutMs = 5900;
        break;
    case 0xF1:
        box(m, tr("强制状态不可操作!"), 210);
        break;
    case 0xF2:
        box(m, tr("ZB配置修改成功!"), 280, true);
        m.changeConfig = true;
        break;
    default:
        box(m, failureCode(err, QStringLiteral("  ")), 250);
        break;
    }
}

void slaveConfigResult(UserMessage &m, quint8 err)
{
    // Raised before the code is looked at, because a failure can still have changed the device:
    // 0x41 says the parameters may already be written.
    m.changeConfig = true;
    switch (err) {
    case 0x00: box(m, tr("从站不在线!"), 210); break;
    case 0x01: box(m, tr("从站站号冲突,设置失败!"), 210); break;
    case 0x03: box(m, tr("模块处于强制状态,不可修改参数!"), 210); break;
    case 0x04: box(m, tr("强制状态，不可点灯!"), 210); break;
    case 0x31: box(m, tr("输入量地址冲突!"), 210); break;
    case 0x32: box(m, tr("输出量地址冲突!"), 210); break;
    case 0x40: box(m, tr("通信异常,设置失败!"), 210); break;
    case 0x41: box(m, tr("参数可能已写入，但通信恢复失败，请重新读取设备配置确认!"), 210); break;
    case 0x42: box(m, tr("复位目标UUID无效或重复，未下发复位命令!"), 210); break;
    case 0x43: box(m, tr("当前有其它任务正在执行，暂不能复位从站!"), 210); break;
    case 0xFF: box(m, tr("修改从站配置成功!"), 210, true); break;
    default: box(m, failureCode(err, QStringLiteral(" ")), 210); break;
    }
}

// The same byte means different things per message type: 0x31 is an output range error here but an
// input address conflict in slaveConfigResult, so the two tables cannot be merged.
void addressResult(UserMessage &m, quint8 err)
{
    m.changeConfig = true;
    if (err == 0x30)
        box(m, tr("输入量地址超限,设置失败!"), 210);
    else if (err == 0x31)
        box(m, tr("输出量地址超限,设置失败!"), 210);
    else
        box(m, failureCode(err, QStringLiteral(" ")), 210);
}

void saveResult(UserMessage &m, quint8 err, int c)
{
    // Zero means the save has only started, so there is a line but no box yet.
    if (err == 0) {
        m.lineKind = 0;
        m.lineText = tr("正在保存组态，请稍候。");
        return;
    }
    QString text;
    bool success = false;
    // The order of the tests matters. Error 3 means no command was sent, so the transport code is
    // not consulted. Error 1 counts as success only together with USB_Success; error 1 with code
    // 23 falls through to the timeout text, leaving the result unconfirmed.
    if (err == 3) {
        text = tr("设备未就绪或有其它任务正在执行，未发送保存组态命令。");
    } else if (err == 1 && c == USB_Success) {
        text = tr("保存组态命令已应答。");
        success = true;
    } else if (c == USB_DisConnection) {
        m.header = UserMessage::HeaderGreyDefault;
        text = tr("USB通信已断开，保存结果未确认，请检查连接后核对设备配置。");
    } else if (c == 23 || c == 24) {
        text = tr("保存组态应答超时，保存结果未确认，请核对设备配置。");
    } else if (c == 20) {
        text = tr("保存组态应答CRC校验错误，保存结果未确认，请核对设备配置。");
    } else if (c == 22) {
        text = tr("保存组态应答指令校验错误，保存结果未确认，请核对设备配置。");
    } else {
        text = tr("未收到有效的保存应答（错误码 %1），保存结果未确认，请核对设备配置。").arg(c);
    }
    m.lineKind = success ? 3 : 2;
    m.lineText = text;
    box(m, text, 210, success);
}

} // namespace

// For example, a communication fault with error byte 23 and USB_Success gives 23, while error byte
// 5 gives USB_Success. Any other type, or a status that already is a failure, passes through
// unchanged.
int AdapterMessages::effectiveCode(int type, quint8 err, int status)
{
    if (type == MSG_COMM_FAULT && status == USB_Success)
        return err >= 20 && err <= 30 ? int(err) : int(USB_Success);
    return status;
}

UserMessage AdapterMessages::userMessage(int type, quint8 err, int sid, int status)
{
    UserMessage m;
    const int c = effectiveCode(type, err, status);
    if (type == MSG_PARAM_RESULT || type == MSG_PROCESS_DATA_MISMATCH || (type == MSG_BUS_FAILURE && status == 26))
        m.overlay = UserMessage::OverlayUntouched;
    // A suspended link reports once, as a bus failure; everything else after it stays silent.
    const bool silent = type != MSG_BUS_FAILURE
                        && (c == 30 || ((type == MSG_COMM_FAULT || type == MSG_DATA_LOST) && err == 30));
    // Silence covers only line, box and header. The overlay is still hidden, and the two
    // configuration results still report a possible change, so the caller does not miss it.
    if (silent) {
        m.overlay = UserMessage::OverlayHide;
        m.changeConfig = type == MSG_SLAVE_CONFIG_RESULT || type == MSG_ADDRESS_RESULT;
        return m;
    }
    switch (type) {
    case MSG_PARAM_RESULT:
        paramResult(m, err);
        // Hidden only once the box has been seen.
        m.overlay = UserMessage::OverlayHide;
        break;
    case MSG_DEVICE_LIST_EMPTY:
        box(m, tr("配置失败，设备数量不可为空！"), 300);
        break;
    case MSG_SLAVE_CONFIG_RESULT:
        slaveConfigResult(m, err);
        break;
    case MSG_ADDRESS_RESULT:
        addressResult(m, err);
        break;
    case MSG_SAVE_RESULT:
        saveResult(m, err, c);
        break;
    case MSG_USB_COMM_LOST:
        if (err == 0xFD) {
            warnBoth(m, tr("设备未能在限定时间内就绪或通信初始化失败。"), 300);
        } else {
            m.header = UserMessage::HeaderGreyDefault;
            box(m, tr("VOZAVUD通信中断,请检查USB! "), 300);
        }
        break;
    case MSG_LINK_STATE:
        // Error bytes other than 0xFF and 0xFE show nothing here and leave the overlay at its
        // default, hidden.
        if (err == 0xFF) {
            m.header = UserMessage::HeaderForceOff;
            m.lineKind = 3;
            m.lineText = tr("VozaVUD重新链接!");
            m.overlay = UserMessage::OverlayShow;
        } else if (err == 0xFE) {
            m.header = UserMessage::HeaderGreyDefault;
            m.lineKind = 1;
            m.lineText = tr("VozaVUD链接断开!");
        }
        break;
    case MSG_OFFLINE:
        if (err == 0xFE) {
            m.header = UserMessage::HeaderGreyDefault;
            m.lineKind = 2;
            m.lineText = tr("VOZAVUD通信中断,操作失败!");
        }
        break;
    case MSG_COMM_FAULT:
        commFault(m, c);
        break;
    case MSG_DATA_LOST:
        warnBoth(m, tr("VozaVUD通信失败,数据丢失！"), 210);
        break;
    case MSG_BUS_FAILURE:
        if (status == 30) {
            m.header = UserMessage::HeaderGreyZero;
            warnBoth(m, tr("通信异常，请检查设备后手动重新连接。"), 300);
        } else if (status == 26) {
            warnBoth(m, tr("设备正在初始化，请等待完成后再操作。"), 300);
        } else {
            warnBoth(m, tr("VOZAVUD通信失败!"), 300);
        }
        break;
    // The only type that uses sid. It gives a line without a box and, by the test at the top,
    // leaves the overlay as it was.
    case MSG_PROCESS_DATA_MISMATCH:
        m.lineKind = 2;
        m.lineText = tr("从站 %1 返回非过程数据帧（0x2B），本轮 IO 数据未更新。").arg(sid);
        break;
    default:
        break;
    }
    return m;
}

QString AdapterMessages::withFailures(QString text, const QStringList &failures, bool spaced)
{
    constexpr int MaxListed = 8;
    for (int i = 0; i < failures.size() && i < MaxListed; ++i)
        text += QLatin1Char('\n') + failures.at(i);
    // Ten failures give eight lines and a note that 2 are left out; eight failures give no note.
    if (failures.size() > MaxListed) {
        const int left = failures.size() - MaxListed;
        text += spaced ? QObject::tr("\n另有 %1 条未显示。").arg(left) : QObject::tr("\n另有%1条未显示。").arg(left);
    }
    return text;
}
