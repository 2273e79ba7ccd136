/*
 * Decodes module information records into items and converts item values between raw bytes,
 * integers and display text. parseConfigInfo walks a group's items and, by role, fills in a
 * station, an area address with its channel count, or value bytes cut from the parameter field.
 * The ZarnBase value functions work on an ItemValue alone, choosing the layout by its dataType
 * and, for 32-bit reads, also by its groupClass. The text lookups supply the enum values for such
 * choices and fall back to a default for text they do not know.
 */
#include "model/ItemInfo.h"

#include <QCoreApplication>
#include <QDebug>

namespace {

void registerItemTypes()
{
    qRegisterMetaType<XML_ItemParamType>("XML_ItemParamType");
}

// Goes through quint8 because plain char may be signed: a byte such as 0x80 would otherwise
// sign-extend and spoil the shifts and ORs below. The index must be in range, so callers check the
// size first.
quint8 byteAt(const QByteArray &bytes, int i)
{
    return quint8(bytes.at(i));
}

// The low `bits` bits of `number`, for a Bits width of 1..8; 0 for any other width.
int bitsValue(int number, int bits)
{
    if (bits < 1 || bits > 8)
        return 0;
    // With bits 3 the mask is 7, so 0x2D gives 5.
    return number & ((1 << bits) - 1);
}

// A 16-bit area word (low byte first) at `offset`: start address in bits 7..15, channel field in 0..6.
void parseAreaWord(ItemInfo *item, const QByteArray &record, int offset, int channelCount,
                   bool channelsFromRecord)
{
    if (record.size() < offset + 2)
        return;
    // Bytes 08 01 form the word 0x0108: address 2, channel field 8.
    const quint16 word = quint16(byteAt(record, offset) | (byteAt(record, offset + 1) << 8));
    item->bitAddress = word >> 7;
    const int channelField = word & 0x7F;
    // A zero field means the module has no such area, so it overrides channelCount too.
    if (channelField == 0)
        item->channels = 0;
    else
        item->channels = quint16(channelsFromRecord ? channelField : channelCount);
}

// Bit k of the 128-bit parameter field is bit k % 8 of record byte 16 + k / 8.
void parseParameterBits(ItemInfo *item, const QByteArray &record)
{
    const int length = item->bitLength;
    const int address = item->bitAddress;
    // The upper limit of 32 keeps the shifts into the 32-bit number below defined. A rejected item
    // keeps its earlier bytes.
    if (length == 0 || length > 32 || address + length > 128)
        return;
    // Address 6 with length 4 covers bits 6 to 9, so the last byte needed is 17 and the record
    // must hold at least 18.
    const int lastByte = 16 + (address + length - 1) / 8;
    if (record.size() <= lastByte)
        return;
    quint32 number = 0;
    for (int i = 0; i < length; ++i) {
        const int k = address + i;
        if ((byteAt(record, 16 + k / 8) >> (k % 8)) & 1)
            number |= quint32(1) << i;
    }
    QByteArray bytes;
    // The length is rounded up to whole bytes, low byte first: a 10-bit value is stored in two.
    for (int i = 0; i < (length + 7) / 8; ++i)
        bytes.append(char((number >> (8 * i)) & 0xFF));
    item->value.bytes = bytes;
}

} // namespace

// Runs the registration when the QCoreApplication object is constructed, so the type name is known
// before queued signals need it.
Q_COREAPP_STARTUP_FUNCTION(registerItemTypes)

void ItemsInfo::parseConfigInfo(QByteArray record, int channelCount, bool channelsFromRecord)
{
    qDebug() << "解析配置信息 站号，内存地址，已分配通道数";
    for (ItemInfo *item : qAsConst(items)) {
        if (!item)
            continue;
        switch (item->paramType) {
        case PARAM_SID:
            // Station numbers run to 128, so the byte is read unsigned.
            if (record.size() > 1)
                item->station = qint16(byteAt(record, 1));
            break;
        case PARAM_INPUT:
            parseAreaWord(item, record, 2, channelCount, channelsFromRecord);
            break;
        case PARAM_OUTPUT:
            parseAreaWord(item, record, 4, channelCount, channelsFromRecord);
            break;
        default:
            // All remaining roles are read as parameter-field items; those with a bit length of 0
            // drop out in the helper.
            parseParameterBits(item, record);
            break;
        }
    }
}

namespace ZarnBase {

int dataTypeFromName(const QString &name)
{
    static const QMap<QString, int> types = {
        {QStringLiteral("BOOL"), ITEM_BOOL},   {QStringLiteral("Bits"), ITEM_BITS},
        {QStringLiteral("CHAR"), ITEM_CHAR},   {QStringLiteral("INT"), ITEM_INT},
        {QStringLiteral("UINT"), ITEM_UINT},   {QStringLiteral("DINT"), ITEM_DINT},
        {QStringLiteral("UDINT"), ITEM_UDINT}, {QStringLiteral("STRING"), ITEM_STRING},
        {QStringLiteral("STRING_SN"), ITEM_STRING_SN},
    };
    // Unlike the style and role lookups below, this one is case-sensitive: "Bits" is known, "BITS"
    // gives ITEM_UNKNOWN.
    return types.value(name, ITEM_UNKNOWN);
}

int styleFromText(const QString &text)
{
    static const QMap<QString, int> styles = {
        {QStringLiteral("label"), STYLE_LABEL},
        {QStringLiteral("lineedit"), STYLE_LINEEDIT},
        {QStringLiteral("checkbox"), STYLE_CHECKBOX},
        {QStringLiteral("combobox"), STYLE_COMBOBOX},
        {QStringLiteral("combobox_label"), STYLE_COMBOBOX_LABEL},
        {QStringLiteral("cirlebtn"), STYLE_CIRLEBTN},
    };
    return styles.value(text.toLower(), STYLE_LABEL);
}

int paramTypeFromText(const QString &text)
{
    static const QMap<QString, int> roles = {
        {QStringLiteral("name"), PARAM_NAME}, {QStringLiteral("uuid"), PARAM_UUID},
        {QStringLiteral("hw"), PARAM_HW},     {QStringLiteral("rw"), PARAM_RW},
        {QStringLiteral("sid"), PARAM_SID},   {QStringLiteral("input"), PARAM_INPUT},
        {QStringLiteral("output"), PARAM_OUTPUT},
    };
    return roles.value(text.toLower(), PARAM_OTHER);
}

int indexClassFromText(QString text)
{
    text = text.toLower();
    if (text == QLatin1String("#x8000"))
        return GROUP_BASIC_INFO;
    if (text == QLatin1String("#xf800"))
        return GROUP_F800;
    if (text == QLatin1String("#xf900"))
        return GROUP_F900;
    if (text == QLatin1String("#x4000"))
        return GROUP_CONFIG_DATA;
    // The two process-data classes match anywhere in the text, while the classes above need the
    // whole text to be equal. Text holding both indexes counts as output because that test comes
    // first.
    if (text.contains(QLatin1String("#x1600")))
        return GROUP_OUTPUT_PDO;
    if (text.contains(QLatin1String("#x1a00")))
        return GROUP_INPUT_PDO;
    return GROUP_OTHER;
}

void setValueFromInt(ItemValue &value, int number)
{
    // Working on the unsigned form keeps the right shifts well defined for negative numbers; -2 as
    // an INT becomes the bytes FF FE.
    const quint32 n = quint32(number);
    QByteArray bytes;
    switch (value.dataType) {
    case ITEM_BOOL:
        bytes.append(char(n & 1));
        break;
    case ITEM_BITS:
        bytes.append(char(bitsValue(number, value.bitLength)));
        break;
    case ITEM_CHAR:
        bytes.append(char(n & 0xFF));
        break;
    case ITEM_INT:
    case ITEM_UINT:
        // High byte first, while valueToInt reads 16-bit values low byte first: the process data
        // relies on this order, so it stays as it is.
        bytes.append(char((n >> 8) & 0xFF));
        bytes.append(char(n & 0xFF));
        break;
    case ITEM_DINT:
    case ITEM_UDINT:
        for (int shift = 24; shift >= 0; shift -= 8)
            bytes.append(char((n >> shift) & 0xFF));
        break;
    default:
        // Text, version and unknown types have no integer form, so their bytes stay as they were.
        return;
    }
    value.bytes = bytes;
}

int valueToInt(const ItemValue &value)
{
    const QByteArray &b = value.bytes;
    // The range test relies on the numeric types being consecutive in ItemDataType. A result of 0
    // can therefore also mean an empty or non-numeric value.
    if (value.dataType < ITEM_BOOL || value.dataType > ITEM_UDINT || b.isEmpty())
        return 0;
    switch (value.dataType) {
    case ITEM_BOOL:
        return byteAt(b, 0) & 1;
    case ITEM_BITS:
        return bitsValue(byteAt(b, 0), value.bitLength);
    case ITEM_CHAR:
        return byteAt(b, 0);
    case ITEM_INT:
        // A parameter of 8 bits or fewer arrives as a single byte, which is taken unsigned even
        // for INT.
        if (b.size() < 2)
            return byteAt(b, 0);
        return qint16(quint16(byteAt(b, 0) | (byteAt(b, 1) << 8)));
    case ITEM_UINT:
        if (b.size() < 2)
            return byteAt(b, 0);
        return quint16(byteAt(b, 0) | (byteAt(b, 1) << 8));
    default: { // DINT, UDINT
        // Fewer than four bytes are accepted, and the group decides where they land: 01 02 reads
        // as 0x0201 in a configuration group but as 0x01020000 elsewhere.
        const int count = qMin(b.size(), 4);
        quint32 n = 0;
        for (int i = 0; i < count; ++i) {
            if (value.groupClass == GROUP_CONFIG_DATA)
                n |= quint32(byteAt(b, i)) << (8 * i);
            else
                n |= quint32(byteAt(b, i)) << (24 - 8 * i);
        }
        return int(n);
    }
    }
}

QString valueToText(const ItemValue &value)
{
    const QByteArray &b = value.bytes;
    switch (value.dataType) {
    case ITEM_BOOL:
        return (!b.isEmpty() && (byteAt(b, 0) & 1)) ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
    case ITEM_BITS:
    case ITEM_CHAR:
    case ITEM_INT:
    case ITEM_UINT:
    case ITEM_DINT:
        return QString::number(valueToInt(value));
    case ITEM_UDINT:
        // valueToInt returns a UDINT above 0x7FFFFFFF as a negative int; the cast restores the
        // unsigned number.
        return QString::number(quint32(valueToInt(value)));
    case ITEM_STRING: {
        const int end = b.indexOf('\0');
        return QString::fromLatin1(b.constData(), end < 0 ? b.size() : end);
    }
    case ITEM_STRING_SN:
        return QString::fromLatin1(b.toHex().toUpper());
    case ITEM_VERSION: {
        if (b.contains("--"))
            return QStringLiteral("--");
        if (b.isEmpty())
            return QString();
        QStringList numbers;
        for (int i = 1; i < b.size(); ++i)
            numbers.append(QString::number(qint8(b.at(i))));
        // The first byte is shown as a character and the rest as signed numbers joined by dots:
        // 'V', 1, 2 becomes "V1.2".
        return QString(QChar(quint8(b.at(0)))) + numbers.join(QLatin1Char('.'));
    }
    default:
        return QString();
    }
}

} // namespace ZarnBase
