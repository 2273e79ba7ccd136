#pragma once
#include "model/ItemInfo.h"
#include "model/XmlNode.h"

#include <QList>
#include <QMap>
#include <QSharedPointer>
#include <QString>

// Module class code from a description's ModuleClass text.
enum DeviceType {
    DEVICE_DI = 0,
    DEVICE_DO = 1,
    DEVICE_DIO = 2,
    DEVICE_DIDO = 3,
    DEVICE_AI = 4,
    DEVICE_AO = 5,
    DEVICE_AIO = 6,
    DEVICE_AIAO = 7,
    DEVICE_UNDEFINED = 8
};

// Records of a device description file. They are filled once while the file loads and only read
// afterwards, from the GUI thread and from adapter threads alike.
namespace ZarnBaseXML {

struct DataTypeSubItem
{
    QString subIdx;
    QString name;
    QString type;
    QString bitSize;
    QString bitOffs;
    QString countOffs;
    int baseType = 0;
    QString access;
    int style = STYLE_LABEL;
    int paramType = PARAM_OTHER;

    bool parse(const XmlNode &node);
};

struct DataType
{
    QString name;
    QString bitSize;
    int baseType = 0;
    QList<DataTypeSubItem> subItems;
    QMap<int, QString> enumMap;
    QList<int> enumValues;

    bool parse(const XmlNode &node);
};

struct ObjectInfoEntry
{
    QString name;
    QString defaultData; // hexadecimal digit pairs
};

struct Object
{
    QString index;
    QString name;
    QString type;
    QString bitSize;
    QList<ObjectInfoEntry> info;
};

struct Dictionary
{
    QMap<QString, DataType> dataTypes;
    QList<Object> objects;

    bool parse(const XmlNode &node);

    // One new group per object, keyed by the object's name; the caller owns the map, the groups and
    // their items. A later object of the same name replaces (and frees) the earlier group.
    QMap<QString, ItemsInfo *> *buildItemGroups() const;
    // The items of one object; name and class of the new group stay at their initial values.
    ItemsInfo *buildItemGroup(const Object &object) const;
};

struct PdoEntry
{
    QString index;
    QString subIndex;
    int bitLen = 0;
    QString name;
    QString dataType;
    QString access;
    QString category;

    bool parse(const XmlNode &node);
    // A new item for this entry with the given XML_ItemParamType; addresses and value are left to
    // the module object.
    ItemInfo *makeItem(int role) const;
};

// Fields shared by the two process-data elements.
struct ProcessData
{
    QString index;
    QString name;
    int sm = 0;
    int startBit = 0;
    QList<PdoEntry> entries;

    // A new parameter group named after the element with one item of the given role per entry;
    // the caller owns the group and its items.
    ItemsInfo *makeGroup(int role) const;

protected:
    bool parseElement(const XmlNode &node, const QString &tag);
};

struct TxPdo : ProcessData
{
    bool parse(const XmlNode &node) { return parseElement(node, QStringLiteral("TxPdo")); }
};

struct RxPdo : ProcessData
{
    bool parse(const XmlNode &node) { return parseElement(node, QStringLiteral("RxPdo")); }
};

struct Module
{
    QString moduleClass;
    QString moduleIdent;
    QString typeText;
    QString name;
    QString image;    // picture file name: a single file-name component or empty
    QString imageDir; // the library's picture folder below ./SVG
    QString libraryId;
    QString channelList;
    // Bits per channel, 1..32; a missing, zero or non-numeric BitSize reads as 1. Channel counts
    // and area offsets are 0..127. A description outside these bounds is refused when it loads.
    int bitSize = 1;
    int channelCount = 0;
    int supportSpeed = 0;
    int suportERDC3 = 0;
    int suportParame2 = 0;
    bool suportChangeableChannel = false;
    bool suportAsynChannel = false;
    int inputChannelCount = 0;
    int inputChannelCountCopy = 0;
    int outputChannelCount = 0;
    int outputChannelCountCopy = 0;
    int inputOffs = 0;
    int outputOffs = 0;
    int inputChannelOffs = 0;
    int outputChannelOffs = 0;
    int rxtxoffsetEnabled = 0;
    Dictionary dictionary;
    QSharedPointer<const TxPdo> txPdo; // null when the description has none
    QSharedPointer<const RxPdo> rxPdo;

    // Fills a freshly made record from a "Module" element; any other element leaves it as it is.
    // False when a number lies outside what the module records can hold (bits per channel
    // 1..32, channel counts and area offsets 0..127); `refusal` then says which.
    bool parse(const XmlNode &node, QString *refusal = nullptr);

    // svgRoot + "/" + imageDir + "/" + image, or empty when there is no picture or the path would
    // leave svgRoot (a symbolic link pointing elsewhere, say).
    QString imagePath(const QString &svgRoot = QStringLiteral("./SVG")) const;
};

// Module records are shared by every copy of the library that holds them and by every module
// object built from them; a record lives as long as any of them, across reloads.
using ModulePtr = QSharedPointer<const Module>;

struct DeviceLibrary
{
    QString manufacturer;
    QString protcolVersion;
    QString imageDir;
    QMap<QString, ModulePtr> modules; // keyed by module ident

    ModulePtr findModule(const QString &ident) const;
};

// Modules refused by Module::parse are left out, each with a warning naming `source` (the file)
// and the module; the rest of the library loads.
void parseLibrary(DeviceLibrary &library, const XmlNode &root, const QString &source = QString());

DeviceType isDeviceType(const QString &moduleClass);

// True for a text that may name one entry of a folder: non-empty, no separator or drive colon,
// no control character, and not made of dots and blanks alone ("." and ".." among them).
bool isSingleFileName(const QString &text);

} // namespace ZarnBaseXML
