/*
 * Turns the element tree of a device description into module records and, on request, into
 * parameter groups for display and editing. parseLibrary finds the library element and runs
 * Module::parse on its children, which passes their parts down to the parsers of the dictionary,
 * its data types and the process data. Most of these parsers are tables pairing a tag or attribute
 * name with a member or a small function, walked by readChildren and readAttributes. Many numbers
 * stay as text in the records and are converted only when buildItemGroups or makeGroup creates
 * items. Those groups are new heap objects that the caller must free, while the records stay
 * unchanged.
 */
#include "model/ZarnBaseXML.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>

namespace ZarnBaseXML {

namespace {

// A decimal integer as a 32-bit signed number; anything else (empty, "#x10", words) gives 0.
int integer(const QString &text)
{
    // A number too large for an int also gives 0, so the result cannot tell "99999999999" from a
    // real zero; decimalOutside looks at the text for that reason.
    return text.toInt();
}

// Text of the last child with the tag, or `fallback` when there is none.
QString lastChildText(const XmlNode &node, const QString &tag, const QString &fallback = QString())
{
    QString text = fallback;
    // There is no early exit, so the last match wins. A last match with no text gives an empty
    // string, not the fallback.
    for (const XmlNode &child : node.children) {
        if (child.tagName == tag)
            text = child.text();
    }
    return text;
}

// Gives the empty record when no child has the tag, so the result can go straight into
// lastChildText, which then finds nothing and returns its fallback.
XmlNode lastChild(const XmlNode &node, const QString &tag)
{
    XmlNode found;
    for (const XmlNode &child : node.children) {
        if (child.tagName == tag)
            found = child;
    }
    return found;
}

// How a record takes one child element, found by its tag: the child's text into a text member,
// or a function for anything more.
template <typename Record>
struct ChildRule
{
    const char *tag;
    // Null when `read` handles the child. readChildren calls `read` without testing it, so a rule
    // must set one of the two.
    QString Record::*text;
    void (*read)(Record &record, const XmlNode &child);
};

// Each child, in document order, through the first rule naming its tag; children of other tags
// are skipped, and a later child of a tag overrides what an earlier one set.
template <typename Record, size_t N>
void readChildren(Record &record, const XmlNode &node, const ChildRule<Record> (&rules)[N])
{
    for (const XmlNode &child : node.children) {
        for (const ChildRule<Record> &rule : rules) {
            if (child.tagName != QLatin1String(rule.tag))
                continue;
            if (rule.text)
                record.*rule.text = child.text();
            else
                rule.read(record, child);
            break;
        }
    }
}

// The element's children through the rules, when the element has the tag; false otherwise.
template <typename Record, size_t N>
bool readElement(Record &record, const XmlNode &node, const char *tag, const ChildRule<Record> (&rules)[N])
{
    // Tested before any child is read, so a record given the wrong element keeps its initial
    // values.
    if (node.tagName != QLatin1String(tag))
        return false;
    readChildren(record, node, rules);
    return true;
}

// The same for the attributes of one element, in name order.
template <typename Record>
struct AttributeRule
{
    const char *name;
    void (*read)(Record &record, const QString &text);
};

// The order of the calls comes from the attribute map, not from the table: "BitSize" is read
// before "ChannelCount" wherever their rules stand. A rule must therefore not rely on another one
// having run.
template <typename Record, size_t N>
void readAttributes(Record &record, const XmlNode &node, const AttributeRule<Record> (&rules)[N])
{
    for (auto it = node.attributes.constBegin(); it != node.attributes.constEnd(); ++it) {
        for (const AttributeRule<Record> &rule : rules) {
            if (it.key() == QLatin1String(rule.name)) {
                rule.read(record, it.value());
                break;
            }
        }
    }
}

// True for a decimal number outside low..high, however many digits it has. Text that is no
// decimal number reads as 0 like every other number of a description, so it is never outside.
bool decimalOutside(const QString &text, qint64 low, qint64 high)
{
    const QString number = text.trimmed();
    const int sign = number.startsWith(QLatin1Char('+')) || number.startsWith(QLatin1Char('-')) ? 1 : 0;
    // Empty text or a sign alone is no number.
    if (number.size() == sign)
        return false;
    for (int i = sign; i < number.size(); ++i) {
        const ushort u = number.at(i).unicode();
        if (u < '0' || u > '9')
            return false;
    }
    bool ok = false;
    // Only digits and one sign reach this point, so the conversion can fail only by overflow, and
    // overflow counts as outside. With bounds 0..127, "127" is inside, "-1" is outside by value,
    // and "99999999999999999999" is outside because it does not fit 64 bits.
    const qint64 value = number.toLongLong(&ok);
    return !ok || value < low || value > high;
}

// What a module record can hold: bits per channel in a 32-bit value (0 reads as 1), channel
// counts and area offsets in the 7-bit channel field of an area word.
struct AttributeBound
{
    // Looked up as an attribute of the Type element; both limits belong to the allowed range.
    const char *name;
    int low;
    int high;
};
constexpr AttributeBound moduleBounds[] = {
    {"BitSize", 0, 32},          {"ChannelCount", 0, 127}, {"InputChannelCount", 0, 127},
    {"OutputChannelCount", 0, 127}, {"InputOffs", 0, 127},  {"OutputOffs", 0, 127},
};

// The first attribute of a module's Type element outside its bound, as a short text; empty when
// every one is inside.
QString outOfBounds(const XmlNode &type)
{
    // Table order decides which attribute is named when several are out: BitSize="40" with
    // InputOffs="200" reports only the BitSize.
    for (const AttributeBound &bound : moduleBounds) {
        const auto text = type.attributes.constFind(QLatin1String(bound.name));
        // A missing attribute passes. The message is filled by one arg call with all its values,
        // so a "%3" inside the attribute text is not itself replaced.
        if (text != type.attributes.constEnd() && decimalOutside(*text, bound.low, bound.high))
            return QStringLiteral("%1=\"%2\" is outside %3..%4")
                .arg(QLatin1String(bound.name), *text, QString::number(bound.low), QString::number(bound.high));
    }
    return QString();
}

// Description text used as a path component: accepted only when it names one folder entry.
QString checkedFileName(const QString &text, const char *what)
{
    // Empty text means that no name was given and passes without a warning.
    if (text.isEmpty() || isSingleFileName(text))
        return text;
    qWarning() << "device description:" << what << "is not a single file name, ignored:" << text;
    return QString();
}

// Makes one entry per child of the Info element, whatever the child's tag. The default data sits
// one level deeper, in the entry's own Info child. Entries are appended, so a second Info element
// of an object adds to the first. The entry name is what buildItemGroup later matches against the
// sub-items of the data type.
void readObjectInfo(Object &object, const XmlNode &info)
{
    for (const XmlNode &entryNode : info.children) {
        ObjectInfoEntry entry;
        entry.name = lastChildText(entryNode, QStringLiteral("Name"));
        entry.defaultData =
            lastChildText(lastChild(entryNode, QStringLiteral("Info")), QStringLiteral("DefaultData"));
        object.info.append(entry);
    }
}

// Does not test the tag itself; Dictionary::parse passes only "Object" elements.
void parseObject(const XmlNode &node, Object &object)
{
    static const ChildRule<Object> rules[] = {
        {"Index", &Object::index, nullptr},
        {"Name", &Object::name, nullptr},
        {"Type", &Object::type, nullptr},
        {"BitSize", &Object::bitSize, nullptr},
        {"Info", nullptr, readObjectInfo},
    };
    readChildren(object, node, rules);
}

// "#x" followed by hexadecimal digits, or a decimal number; -1 for anything else and for 0xFFFF.
// The number is tested before it is cut to the 16 bits of the item.
qint16 subIndexFromText(QString text)
{
    bool ok = false;
    int number = 0;
    // The marker is matched in lower case only: "#X1A" goes to the decimal branch, fails there and
    // gives -1, while "#x1A" gives 26.
    if (text.contains(QLatin1String("#x"))) {
        text.remove(QStringLiteral("#x"));
        number = text.toInt(&ok, 16);
        if (ok && number == 0xFFFF)
            ok = false;
    } else {
        number = text.toInt(&ok, 10);
    }
    // The cast keeps the low 16 bits and reads them as signed: "#x8001" gives -32767 and "70000"
    // gives 4464.
    return ok ? qint16(quint16(number)) : qint16(-1);
}

// Value 0..15 for an ASCII hexadecimal digit of either case, -1 for any other character. The -1 is
// how bytesFromDefaultText recognises a bad pair.
int hexDigit(QChar c)
{
    const ushort u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

// Digit pairs from the start; an odd last digit stands alone; a pair that is not hexadecimal gives 0.
QByteArray bytesFromDefaultText(const QString &text)
{
    QByteArray bytes;
    // A bad pair still adds one byte, so the bytes after it keep their positions. "0A1" gives 0A
    // 01; "12G45" splits into "12", "G4" and "5" and gives 12 00 05.
    for (int i = 0; i < text.size(); i += 2) {
        const QStringRef pair = text.midRef(i, 2);
        int number = 0;
        for (const QChar c : pair) {
            const int digit = hexDigit(c);
            if (digit < 0) {
                // Drops a valid first digit as well, so "1G" gives 0 and not 1.
                number = 0;
                break;
            }
            number = number * 16 + digit;
        }
        bytes.append(char(number));
    }
    return bytes;
}

// Combines the two halves of a parameter: the sub-item of the data type gives name, layout and
// access, and the object's info entry gives the default value. The index class comes from the
// object, since a sub-item has only a sub-index.
void fillItem(ItemInfo *item, const DataTypeSubItem &sub, const ObjectInfoEntry &entry, const Object &object,
              const QMap<QString, DataType> &dataTypes)
{
    item->index = subIndexFromText(sub.subIdx);
    item->name = sub.name;
    // Only the exact text "rw" makes an item writable; an empty or differently written access
    // gives 0.
    item->writable = sub.access == QLatin1String("rw") ? 1 : 0;
    item->dataTypeName = sub.type;
    item->bitLength = quint16(integer(sub.bitSize));
    item->bitAddress = quint16(integer(sub.bitOffs));
    item->dataType = ZarnBase::dataTypeFromName(sub.type);
    item->value.groupClass = ZarnBase::indexClassFromText(object.index);
    item->defaultText = entry.defaultData;
    item->value.bytes = bytesFromDefaultText(entry.defaultData);
    item->value.dataType = item->dataType;
    item->value.bitLength = quint8(item->bitLength);
    item->access = sub.access;
    item->style = sub.style;
    item->paramType = sub.paramType;
    // A type name containing "DT" may refer to a type declared in the same dictionary. If it is
    // found, its base type replaces the one derived from the name, its enumeration is copied, and
    // the style of the sub-item gives way to a combo box. If it is not found, the item keeps what
    // was set above.
    if (sub.type.contains(QLatin1String("DT"))) {
        const auto enumType = dataTypes.constFind(sub.type);
        if (enumType != dataTypes.constEnd()) {
            item->dataType = enumType->baseType;
            item->enumMap = enumType->enumMap;
            item->enumValues = enumType->enumValues;
            item->style = STYLE_COMBOBOX;
            // The value received the earlier type above, so it must follow the change to the base
            // type.
            item->value.dataType = item->dataType;
            item->value.bitLength = quint8(item->bitLength);
        }
    }
}

} // namespace

// Sizes and offsets are kept as text here and become numbers in fillItem.
bool DataTypeSubItem::parse(const XmlNode &node)
{
    using Sub = DataTypeSubItem;
    // Flags passes the current access as the fallback, so a Flags element without an Access child
    // leaves an earlier access in place.
    static const ChildRule<Sub> rules[] = {
        {"SubIdx", &Sub::subIdx, nullptr},
        {"Name", &Sub::name, nullptr},
        {"Type", &Sub::type, nullptr},
        {"BitSize", &Sub::bitSize, nullptr},
        {"BitOffs", &Sub::bitOffs, nullptr},
        {"CountOffs", &Sub::countOffs, nullptr},
        {"BaseType", nullptr, [](Sub &sub, const XmlNode &child) { sub.baseType = ZarnBase::dataTypeFromName(child.text()); }},
        {"Style", nullptr,
         [](Sub &sub, const XmlNode &child) {
             qDebug() << "item.node.name == Style::" << child.tagName << child.text();
             sub.style = ZarnBase::styleFromText(child.text());
             qDebug() << sub.style;
         }},
        {"ParamType", nullptr, [](Sub &sub, const XmlNode &child) { sub.paramType = ZarnBase::paramTypeFromText(child.text()); }},
        {"Flags", nullptr,
         [](Sub &sub, const XmlNode &child) { sub.access = lastChildText(child, QStringLiteral("Access"), sub.access); }},
    };
    return readElement(*this, node, "SubItem", rules);
}

// Unlike the plain text members, SubItem and EnumInfo add up: repeated elements extend the lists.
bool DataType::parse(const XmlNode &node)
{
    static const ChildRule<DataType> rules[] = {
        {"Name", &DataType::name, nullptr},
        {"BitSize", &DataType::bitSize, nullptr},
        {"BaseType", nullptr,
         [](DataType &type, const XmlNode &child) { type.baseType = ZarnBase::dataTypeFromName(child.text()); }},
        {"SubItem", nullptr,
         [](DataType &type, const XmlNode &child) {
             DataTypeSubItem sub;
             // The result can be ignored, because this rule runs only for a child tagged
             // "SubItem", the one tag that parse accepts.
             sub.parse(child);
             type.subItems.append(sub);
         }},
        {"EnumInfo", nullptr,
         [](DataType &type, const XmlNode &child) {
             // Text and number may come in either order, so the pair is stored after the loop.
             // Text "Off" with Enum "0" adds 0 to enumValues and 0 -> "Off" to enumMap. An Enum
             // without text adds only the value; a text without Enum is stored under 0 and adds no
             // value.
             QString text;
             int number = 0;
             for (const XmlNode &part : child.children) {
                 if (part.tagName == QLatin1String("Text")) {
                     text = part.text();
                 } else if (part.tagName == QLatin1String("Enum")) {
                     number = integer(part.text());
                     type.enumValues.append(number);
                 }
             }
             if (!text.isEmpty())
                 type.enumMap.insert(number, text);
         }},
    };
    return readElement(*this, node, "DataType", rules);
}

// Returns true even when a section is absent; its container is then left as it was. Types are
// keyed by name because objects and sub-items refer to them by name, and a later type of the same
// name replaces the earlier one. Objects keep document order, duplicates included.
bool Dictionary::parse(const XmlNode &node)
{
    const XmlNode types = ZarnBase::findDescendant(node, QStringLiteral("DataTypes"));
    // A failed search returns a record with an empty tag, which this test filters out.
    if (types.tagName == QLatin1String("DataTypes")) {
        for (const XmlNode &child : types.children) {
            DataType type;
            if (type.parse(child))
                dataTypes.insert(type.name, type);
        }
    }
    const XmlNode objectList = ZarnBase::findDescendant(node, QStringLiteral("Objects"));
    if (objectList.tagName == QLatin1String("Objects")) {
        for (const XmlNode &child : objectList.children) {
            if (child.tagName != QLatin1String("Object"))
                continue;
            Object object;
            parseObject(child, object);
            objects.append(object);
        }
    }
    return true;
}

// Each call builds a new set, so two callers never share items. buildItemGroup leaves the class
// and name of a group unset; they are filled in here.
QMap<QString, ItemsInfo *> *Dictionary::buildItemGroups() const
{
    auto *groups = new QMap<QString, ItemsInfo *>;
    for (const Object &object : objects) {
        ItemsInfo *group = buildItemGroup(object);
        group->groupClass = ZarnBase::indexClassFromText(object.index);
        group->name = object.name;
        // Inserting under an existing key would only overwrite the pointer, so the earlier group
        // and its items are freed first.
        ItemsInfo *replaced = groups->value(object.name);
        if (replaced) {
            qDeleteAll(replaced->items);
            delete replaced;
        }
        groups->insert(object.name, group);
    }
    return groups;
}

// Makes one item per info entry, in the same order, even when nothing matches. For entries A, B, C
// and a type that has only A and C, the result has three items, the second with its initial
// values.
ItemsInfo *Dictionary::buildItemGroup(const Object &object) const
{
    auto *group = new ItemsInfo;
    const auto type = dataTypes.constFind(object.type);
    for (const ObjectInfoEntry &entry : object.info) {
        auto *item = new ItemInfo;
        group->items.append(item);
        // The item is already in the group, so an unknown object type still gives the full number
        // of items.
        if (type == dataTypes.constEnd())
            continue;
        for (const DataTypeSubItem &sub : type->subItems) {
            if (sub.name == entry.name) {
                fillItem(item, sub, entry, object, dataTypes);
                // The first sub-item of that name counts; later ones of the same name are not
                // looked at.
                break;
            }
        }
    }
    return group;
}

bool PdoEntry::parse(const XmlNode &node)
{
    static const ChildRule<PdoEntry> rules[] = {
        {"Index", &PdoEntry::index, nullptr},
        {"SubIndex", &PdoEntry::subIndex, nullptr},
        {"Name", &PdoEntry::name, nullptr},
        {"DataType", &PdoEntry::dataType, nullptr},
        {"BitLen", nullptr, [](PdoEntry &entry, const XmlNode &child) { entry.bitLen = integer(child.text()); }},
        {"Flags", nullptr,
         [](PdoEntry &entry, const XmlNode &child) {
             // The current values are the fallbacks, so a Flags element with only one of the two
             // children does not clear the other.
             entry.access = lastChildText(child, QStringLiteral("Access"), entry.access);
             entry.category = lastChildText(child, QStringLiteral("Category"), entry.category);
         }},
    };
    return readElement(*this, node, "Entry", rules);
}

// The item's value gets a type and a length but no bytes. The role is stored as the parameter type
// unchanged.
ItemInfo *PdoEntry::makeItem(int role) const
{
    auto *item = new ItemInfo;
    item->index = qint16(integer(index));
    item->name = name;
    item->dataType = ZarnBase::dataTypeFromName(dataType);
    item->dataTypeName = dataType;
    item->bitLength = quint16(bitLen);
    item->writable = access == QLatin1String("rw") ? 1 : 0;
    item->value.dataType = item->dataType;
    item->value.bitLength = quint8(bitLen);
    item->paramType = role;
    return item;
}

// Items follow the order of the entries. The record is only read, so any number of groups can be
// made from one shared record.
ItemsInfo *ProcessData::makeGroup(int role) const
{
    auto *group = new ItemsInfo;
    group->name = name;
    group->groupClass = ZarnBase::indexClassFromText(index);
    for (const PdoEntry &entry : entries)
        group->items.append(entry.makeItem(role));
    return group;
}

// Shared by TxPdo and RxPdo, which differ only in the tag they pass. With any other tag the record
// stays untouched.
bool ProcessData::parseElement(const XmlNode &node, const QString &tag)
{
    if (node.tagName != tag)
        return false;
    bool ok = false;
    const auto smText = node.attributes.constFind(QStringLiteral("Sm"));
    // Three cases: no Sm attribute keeps the initial value, a number such as "3" is taken as it
    // is, and text that is no number gives 4.
    if (smText != node.attributes.constEnd()) {
        const int number = smText->toInt(&ok);
        sm = ok ? number : 4;
    }
    const auto startText = node.attributes.constFind(QStringLiteral("startbit"));
    if (startText != node.attributes.constEnd())
        startBit = integer(*startText);
    static const ChildRule<ProcessData> rules[] = {
        {"Index", &ProcessData::index, nullptr},
        {"Name", &ProcessData::name, nullptr},
        {"Entry", nullptr,
         [](ProcessData &pdo, const XmlNode &child) {
             // Entry elements are collected in document order and never replace each other, unlike
             // Index and Name.
             PdoEntry entry;
             entry.parse(child);
             pdo.entries.append(entry);
         }},
    };
    readChildren(*this, node, rules);
    return true;
}

// Reads everything first and checks the bounds last. A refused record is therefore already filled,
// which lets parseLibrary name the module ident in its warning before dropping the record.
bool Module::parse(const XmlNode &node, QString *refusal)
{
    // Cleared at the start so that text from an earlier call cannot be taken for a refusal of this
    // one.
    if (refusal)
        refusal->clear();
    if (node.tagName != QLatin1String("Module"))
        return true;
    // The names are matched exactly, including case. Both channel counts also fill a second
    // member, so each pair starts out equal.
    static const AttributeRule<Module> typeAttributes[] = {
        {"ModuleClass", [](Module &m, const QString &text) { m.moduleClass = text; }},
        {"ModuleIdent", [](Module &m, const QString &text) { m.moduleIdent = text; }},
        {"Image", [](Module &m, const QString &text) { m.image = checkedFileName(text, "Image"); }},
        {"ChannelList", [](Module &m, const QString &text) { m.channelList = text; }},
        {"BitSize", [](Module &m, const QString &text) { m.bitSize = integer(text); }},
        {"ChannelCount", [](Module &m, const QString &text) { m.channelCount = integer(text); }},
        {"supportSpeed", [](Module &m, const QString &text) { m.supportSpeed = integer(text); }},
        {"SuportERDC3", [](Module &m, const QString &text) { m.suportERDC3 = integer(text); }},
        {"SuportParame2", [](Module &m, const QString &text) { m.suportParame2 = integer(text); }},
        {"SuportChangeableChannel", [](Module &m, const QString &text) { m.suportChangeableChannel = integer(text) != 0; }},
        {"SuportAsynChannel", [](Module &m, const QString &text) { m.suportAsynChannel = integer(text) != 0; }},
        {"InputChannelCount",
         [](Module &m, const QString &text) { m.inputChannelCount = m.inputChannelCountCopy = integer(text); }},
        {"OutputChannelCount",
         [](Module &m, const QString &text) { m.outputChannelCount = m.outputChannelCountCopy = integer(text); }},
        {"InputOffs", [](Module &m, const QString &text) { m.inputOffs = integer(text); }},
        {"OutputOffs", [](Module &m, const QString &text) { m.outputOffs = integer(text); }},
        {"InputChannelOffs", [](Module &m, const QString &text) { m.inputChannelOffs = integer(text); }},
        {"OutputChannelOffs", [](Module &m, const QString &text) { m.outputChannelOffs = integer(text); }},
        {"rxtxoffsetEnabled", [](Module &m, const QString &text) { m.rxtxoffsetEnabled = integer(text); }},
    };
    static const ChildRule<Module> rules[] = {
        {"Type", nullptr,
         [](Module &m, const XmlNode &child) {
             m.typeText = child.text();
             qDebug() << "name:" << m.typeText;
             readAttributes(m, child, typeAttributes);
         }},
        {"Name", &Module::name, nullptr},
        {"Profile", nullptr,
         [](Module &m, const XmlNode &child) {
             // Without a Dictionary element the search gives the empty record, in which parse
             // finds no types and no objects.
             m.dictionary.parse(ZarnBase::findDescendant(child, QStringLiteral("Dictionary")));
         }},
        {"TxPdo", nullptr,
         [](Module &m, const XmlNode &child) {
             // Filled while still modifiable, then stored as a pointer to const. A second TxPdo
             // element replaces the first as a whole; their entries are not merged.
             auto pdo = QSharedPointer<TxPdo>::create();
             pdo->parse(child);
             m.txPdo = pdo;
         }},
        {"RxPdo", nullptr,
         [](Module &m, const XmlNode &child) {
             auto pdo = QSharedPointer<RxPdo>::create();
             pdo->parse(child);
             m.rxPdo = pdo;
         }},
    };
    readChildren(*this, node, rules);
    // Channel geometry is sized and divided by the bits per channel.
    if (bitSize < 1)
        bitSize = 1;
    // The bounds are checked on the attribute text, because the members no longer show the
    // problem: BitSize="-1" has just been raised to 1, and an overlong number was read as 0. Each
    // Type element is checked, even one whose values a later one has overridden.
    for (const XmlNode &child : node.children) {
        if (child.tagName != QLatin1String("Type"))
            continue;
        const QString why = outOfBounds(child);
        if (!why.isEmpty()) {
            if (refusal)
                *refusal = why;
            return false;
        }
    }
    return true;
}

// The two names are checked first, then the place the joined path leads to. For image "di8.svg"
// and folder "io" the default root gives "./SVG/io/di8.svg".
QString Module::imagePath(const QString &svgRoot) const
{
    // An empty image fails the name test, so a module without a picture returns here without a
    // warning. An empty folder is allowed and means that the picture lies directly in the root.
    if (!isSingleFileName(image) || (!imageDir.isEmpty() && !isSingleFileName(imageDir)))
        return QString();
    const QString path = svgRoot + QLatin1Char('/') + (imageDir.isEmpty() ? image : imageDir + '/' + image);
    const QFileInfo file(path);
    QString resolved;
    QString root;
    // The canonical path resolves symbolic links but is empty for a file that does not exist. A
    // missing file is therefore compared by its cleaned absolute path, and the root is always put
    // in the same form as the file.
    if (file.exists()) {
        resolved = file.canonicalFilePath();
        root = QFileInfo(svgRoot).canonicalFilePath();
    } else {
        resolved = QDir::cleanPath(file.absoluteFilePath());
        root = QDir::cleanPath(QFileInfo(svgRoot).absoluteFilePath());
    }
    // The added slash keeps a sibling folder out: "/a/SVG2/x.svg" starts with "/a/SVG" but not
    // with "/a/SVG/". An empty root must be refused separately, since its prefix would be just
    // "/", which fits any absolute Unix path.
    if (root.isEmpty() || !resolved.startsWith(root + QLatin1Char('/'))) {
        qWarning() << "module picture outside the picture folder, ignored:" << path;
        return QString();
    }
    // Returns the path as joined, not the resolved one, so a relative root gives a relative path.
    return path;
}

// Compares the ident text exactly and returns a null pointer when there is no match, so callers
// must test the result.
ModulePtr DeviceLibrary::findModule(const QString &ident) const
{
    for (const ModulePtr &module : modules) {
        if (module->moduleIdent == ident)
            return module;
    }
    return ModulePtr();
}

// Overwrites the header members but does not clear the modules, so a library filled twice keeps
// earlier modules whose idents do not occur again. Without a "VozaVud" element the header members
// become empty and no module is added.
void parseLibrary(DeviceLibrary &library, const XmlNode &root, const QString &source)
{
    const XmlNode node = ZarnBase::findDescendant(root, QStringLiteral("VozaVud"));
    library.manufacturer = node.attributes.value(QStringLiteral("manufacturer"));
    library.protcolVersion = node.attributes.value(QStringLiteral("protcolVersion"));
    library.imageDir = checkedFileName(node.attributes.value(QStringLiteral("imageDir")), "imageDir");
    // The separator keeps the joined parts distinct: "AB" with "C" and "A" with "BC" would
    // otherwise give the same library id.
    const QChar separator(0x1F);
    const QString libraryId = library.manufacturer + separator + library.imageDir + separator +
                              library.protcolVersion;
    for (const XmlNode &child : node.children) {
        auto module = QSharedPointer<Module>::create();
        QString refusal;
        if (!module->parse(child, &refusal)) {
            qWarning().noquote() << QStringLiteral("device description %1: module %2 refused, %3")
                                        .arg(source, module->moduleIdent, refusal);
            continue;
        }
        // Both members come from the library, not from the module element, and must be set before
        // the insert: from there on the record is shared through pointers to const. A later module
        // with the same ident replaces the earlier one in the map.
        module->imageDir = library.imageDir;
        module->libraryId = libraryId;
        library.modules.insert(module->moduleIdent, module);
    }
}

// Returns the class code, not a yes or no. The match is exact, so "di" or an empty text gives
// DEVICE_UNDEFINED.
DeviceType isDeviceType(const QString &moduleClass)
{
    qDebug() << "isDeviceType"
             << "value:" << moduleClass;
    static const QMap<QString, DeviceType> classes = {
        {QStringLiteral("DI"), DEVICE_DI},     {QStringLiteral("DO"), DEVICE_DO},
        {QStringLiteral("DIO"), DEVICE_DIO},   {QStringLiteral("DIDO"), DEVICE_DIDO},
        {QStringLiteral("AI"), DEVICE_AI},     {QStringLiteral("AO"), DEVICE_AO},
        {QStringLiteral("AIO"), DEVICE_AIO},   {QStringLiteral("AIAO"), DEVICE_AIAO},
    };
    return classes.value(moduleClass, DEVICE_UNDEFINED);
}

bool isSingleFileName(const QString &text)
{
    if (text.isEmpty())
        return false;
    // Stays true for ".", ".." and ". .", which are refused at the end; one other character, as in
    // ".svg", is enough to accept the text.
    bool onlyDotsAndBlanks = true;
    for (const QChar c : text) {
        const ushort u = c.unicode();
        // Both slashes and the colon are refused on every platform, so a description is judged the
        // same wherever it is loaded.
        if (u == '/' || u == '\\' || u == ':' || u < 0x20 || u == 0x7F)
            return false;
        if (u != '.' && u != ' ')
            onlyDotsAndBlanks = false;
    }
    return !onlyDotsAndBlanks;
}

} // namespace ZarnBaseXML
