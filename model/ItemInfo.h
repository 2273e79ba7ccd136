#pragma once
#include <QByteArray>
#include <QList>
#include <QMap>
#include <QMetaType>
#include <QObject>
#include <QString>

// How an item's value bytes are laid out and shown (see the codecs below).
enum ItemDataType {
    ITEM_BOOL = 0,      // 1 byte, bit 0
    ITEM_BITS = 1,      // 1 byte, the low bitLength bits
    ITEM_CHAR = 2,      // 1 byte, unsigned
    ITEM_INT = 3,       // 2 bytes, signed
    ITEM_UINT = 4,      // 2 bytes, unsigned
    ITEM_DINT = 5,      // 4 bytes, signed
    ITEM_UDINT = 6,     // 4 bytes, unsigned
    ITEM_STRING = 7,    // text up to the first zero byte
    ITEM_STRING_SN = 8, // raw bytes shown in hexadecimal
    ITEM_VERSION = 9,   // version-like bytes; no type name maps to it
    ITEM_UNKNOWN = 10   // not decoded
};

// Editor kind the views use for an item.
enum ItemStyle {
    STYLE_LABEL = 0,
    STYLE_LINEEDIT = 1,
    STYLE_CHECKBOX = 2,
    STYLE_COMBOBOX = 3,
    STYLE_COMBOBOX_LABEL = 4,
    STYLE_CIRLEBTN = 5
};

// Role of an item.
enum XML_ItemParamType {
    PARAM_NAME = 0,
    PARAM_UUID = 1,
    PARAM_HW = 2,
    PARAM_RW = 3,
    PARAM_SID = 4,    // station number of the module
    PARAM_INPUT = 5,  // input area (start address, channels); also an input process-data entry
    PARAM_OUTPUT = 6, // output area; also an output process-data entry
    PARAM_OTHER = 7
};
Q_DECLARE_METATYPE(XML_ItemParamType)

// Class of a group, from its object index text.
enum ItemGroupClass {
    GROUP_BASIC_INFO = 0x8000,
    GROUP_F800 = 0xF800,
    GROUP_F900 = 0xF900,
    GROUP_CONFIG_DATA = 0x4000, // configuration parameters; 32-bit values low byte first
    GROUP_OUTPUT_PDO = 0x1600,
    GROUP_INPUT_PDO = 0x1A00,
    GROUP_OTHER = 0x1A01
};

// The value bytes of one item and what the codecs need to read them. A plain value: copy it to
// hand a value to another thread.
struct ItemValue
{
    QByteArray bytes;
    int dataType = ITEM_UNKNOWN;
    int groupClass = GROUP_OUTPUT_PDO;
    quint8 bitLength = 0; // width of a Bits value
};

// One parameter or process-data entry.
class ItemInfo : public QObject
{
    Q_OBJECT
public:
    explicit ItemInfo(QObject *parent = nullptr) : QObject(parent) {}

    int style = STYLE_LABEL;
    QString dataTypeName;
    int writable = 0; // 1 only for the access text "rw"
    int dataType = ITEM_UNKNOWN;
    int paramType = PARAM_OTHER;
    qint16 alignment = 1; // process-image address unit: 1 bits, 8 bytes
    qint16 station = 0;   // role sid: station from the module record, 0..255
    QString name;
    qint16 index = 0; // sub index (-1 when invalid) or process-data entry index
    quint16 bitLength = 0;
    quint16 bitAddress = 0; // parameter-field bit, area start or process-image bit
    quint16 channels = 0;
    QString access;
    ItemValue value;
    QString defaultText; // hexadecimal digit pairs as written
    QMap<int, QString> enumMap;
    QList<int> enumValues;
};

// One parameter group. Destroying a group does not delete its items; whoever owns the group
// releases them.
class ItemsInfo : public QObject
{
    Q_OBJECT
public:
    explicit ItemsInfo(QObject *parent = nullptr) : QObject(parent) {}

    QString name;
    int groupClass = GROUP_OTHER;
    QList<ItemInfo *> items;

    // Spreads a module information record (the 66-byte layout: station at 1, input word at 2..3,
    // output word at 4..5, parameter field at 16..31) over the items. Fields the record is too short
    // to hold leave their items unchanged.
    void parseConfigInfo(QByteArray record, int channelCount, bool channelsFromRecord);
};

namespace ZarnBase {

int dataTypeFromName(const QString &name);
int styleFromText(const QString &text);
int paramTypeFromText(const QString &text);
int indexClassFromText(QString text);

void setValueFromInt(ItemValue &value, int number);
int valueToInt(const ItemValue &value);
QString valueToText(const ItemValue &value);

} // namespace ZarnBase
