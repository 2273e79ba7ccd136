#include "model/ZarnBaseXML.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>

namespace ZarnBaseXML {

namespace {

// A decimal integer as a 32-bit signed number; anything else (empty, "#x10", words) gives 0.
int integer(const QString &text)
{
    return text.toInt();
}

// Text of the last child with the tag, or `fallback` when there is none.
QString lastChildText(const XmlNode &node, const QString &tag, const QString &fallback = QString())
{
    QString text = fallback;
    for (const XmlNode &child : node.children) {
        if (child.tagName == tag)
            text = child.text;
    }
    return text;
}

XmlNode lastChild(const XmlNode &node, const QString &tag)
{
    XmlNode found;
    for (const XmlNode &child : node.children) {
        if (child.tagName == tag)
            found = child;
    }
    return found;
}

// Description text used as a path component: accepted only when it names one folder entry.
QString checkedFileName(const QString &text, const char *what)
{
    if (text.isEmpty() || isSingleFileName(text))
        return text;
    qWarning() << "device description:" << what << "is not a single file name, ignored:" << text;
    return QString();
}

void parseObject(const XmlNode &node, Object &object)
{
    for (const XmlNode &child : node.children) {
        const QString &tag = child.tagName;
        if (tag == QLatin1String("Index")) {
            object.index = child.text;
        } else if (tag == QLatin1String("Name")) {
            object.name = child.text;
        } else if (tag == QLatin1String("Type")) {
            object.type = child.text;
        } else if (tag == QLatin1String("BitSize")) {
            object.bitSize = child.text;
        } else if (tag == QLatin1String("Info")) {
            for (const XmlNode &entryNode : child.children) {
                ObjectInfoEntry entry;
                entry.name = lastChildText(entryNode, QStringLiteral("Name"));
                entry.defaultData =
                    lastChildText(lastChild(entryNode, QStringLiteral("Info")), QStringLiteral("DefaultData"));
                object.info.append(entry);
            }
        }
    }
}

// "#x" followed by hexadecimal digits, or a decimal number; -1 for anything else and for 0xFFFF.
// The number is tested before it is cut to the 16 bits of the item.
qint16 subIndexFromText(QString text)
{
    bool ok = false;
    int number = 0;
    if (text.contains(QLatin1String("#x"))) {
        text.remove(QStringLiteral("#x"));
        number = text.toInt(&ok, 16);
        if (ok && number == 0xFFFF)
            ok = false;
    } else {
        number = text.toInt(&ok, 10);
    }
    return ok ? qint16(quint16(number)) : qint16(-1);
}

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
    for (int i = 0; i < text.size(); i += 2) {
        const QStringRef pair = text.midRef(i, 2);
        int number = 0;
        for (const QChar c : pair) {
            const int digit = hexDigit(c);
            if (digit < 0) {
                number = 0;
                break;
            }
            number = number * 16 + digit;
        }
        bytes.append(char(number));
    }
    return bytes;
}

void fillItem(ItemInfo *item, const DataTypeSubItem &sub, const ObjectInfoEntry &entry, const Object &object,
              const QMap<QString, DataType> &dataTypes)
{
    item->index = subIndexFromText(sub.subIdx);
    item->name = sub.name;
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
    if (sub.type.contains(QLatin1String("DT"))) {
        const auto enumType = dataTypes.constFind(sub.type);
        if (enumType != dataTypes.constEnd()) {
            item->dataType = enumType->baseType;
            item->enumMap = enumType->enumMap;
            item->enumValues = enumType->enumValues;
            item->style = STYLE_COMBOBOX;
            item->value.dataType = item->dataType;
            item->value.bitLength = quint8(item->bitLength);
        }
    }
}

} // namespace

bool DataTypeSubItem::parse(const XmlNode &node)
{
    if (node.tagName != QLatin1String("SubItem"))
        return false;
    for (const XmlNode &child : node.children) {
        const QString &tag = child.tagName;
        if (tag == QLatin1String("SubIdx")) {
            subIdx = child.text;
        } else if (tag == QLatin1String("Name")) {
            name = child.text;
        } else if (tag == QLatin1String("Type")) {
            type = child.text;
        } else if (tag == QLatin1String("BitSize")) {
            bitSize = child.text;
        } else if (tag == QLatin1String("BitOffs")) {
            bitOffs = child.text;
        } else if (tag == QLatin1String("CountOffs")) {
            countOffs = child.text;
        } else if (tag == QLatin1String("BaseType")) {
            baseType = ZarnBase::dataTypeFromName(child.text);
        } else if (tag == QLatin1String("Style")) {
            qDebug() << "item.node.name == Style::" << tag << child.text;
            style = ZarnBase::styleFromText(child.text);
            qDebug() << style;
        } else if (tag == QLatin1String("ParamType")) {
            paramType = ZarnBase::paramTypeFromText(child.text);
        } else if (tag == QLatin1String("Flags")) {
            access = lastChildText(child, QStringLiteral("Access"), access);
        }
    }
    return true;
}

bool DataType::parse(const XmlNode &node)
{
    if (node.tagName != QLatin1String("DataType"))
        return false;
    for (const XmlNode &child : node.children) {
        const QString &tag = child.tagName;
        if (tag == QLatin1String("Name")) {
            name = child.text;
        } else if (tag == QLatin1String("BitSize")) {
            bitSize = child.text;
        } else if (tag == QLatin1String("BaseType")) {
            baseType = ZarnBase::dataTypeFromName(child.text);
        } else if (tag == QLatin1String("SubItem")) {
            DataTypeSubItem sub;
            sub.parse(child);
            subItems.append(sub);
        } else if (tag == QLatin1String("EnumInfo")) {
            QString text;
            int number = 0;
            for (const XmlNode &part : child.children) {
                if (part.tagName == QLatin1String("Text")) {
                    text = part.text;
                } else if (part.tagName == QLatin1String("Enum")) {
                    number = integer(part.text);
                    enumValues.append(number);
                }
            }
            if (!text.isEmpty())
                enumMap.insert(number, text);
        }
    }
    return true;
}

bool Dictionary::parse(const XmlNode &node)
{
    const XmlNode types = ZarnBase::findDescendant(node, QStringLiteral("DataTypes"));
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

QMap<QString, ItemsInfo *> *Dictionary::buildItemGroups() const
{
    auto *groups = new QMap<QString, ItemsInfo *>;
    for (const Object &object : objects) {
        ItemsInfo *group = buildItemGroup(object);
        group->groupClass = ZarnBase::indexClassFromText(object.index);
        group->name = object.name;
        ItemsInfo *replaced = groups->value(object.name);
        if (replaced) {
            qDeleteAll(replaced->items);
            delete replaced;
        }
        groups->insert(object.name, group);
    }
    return groups;
}

ItemsInfo *Dictionary::buildItemGroup(const Object &object) const
{
    auto *group = new ItemsInfo;
    const auto type = dataTypes.constFind(object.type);
    for (const ObjectInfoEntry &entry : object.info) {
        auto *item = new ItemInfo;
        group->items.append(item);
        if (type == dataTypes.constEnd())
            continue;
        for (const DataTypeSubItem &sub : type->subItems) {
            if (sub.name == entry.name) {
                fillItem(item, sub, entry, object, dataTypes);
                break;
            }
        }
    }
    return group;
}

bool PdoEntry::parse(const XmlNode &node)
{
    if (node.tagName != QLatin1String("Entry"))
        return false;
    for (const XmlNode &child : node.children) {
        const QString &tag = child.tagName;
        if (tag == QLatin1String("Index")) {
            index = child.text;
        } else if (tag == QLatin1String("SubIndex")) {
            subIndex = child.text;
        } else if (tag == QLatin1String("Name")) {
            name = child.text;
        } else if (tag == QLatin1String("DataType")) {
            dataType = child.text;
        } else if (tag == QLatin1String("BitLen")) {
            bitLen = integer(child.text);
        } else if (tag == QLatin1String("Flags")) {
            access = lastChildText(child, QStringLiteral("Access"), access);
            category = lastChildText(child, QStringLiteral("Category"), category);
        }
    }
    return true;
}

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

ItemsInfo *ProcessData::makeGroup(int role) const
{
    auto *group = new ItemsInfo;
    group->name = name;
    group->groupClass = ZarnBase::indexClassFromText(index);
    for (const PdoEntry &entry : entries)
        group->items.append(entry.makeItem(role));
    return group;
}

bool ProcessData::parseElement(const XmlNode &node, const QString &tag)
{
    if (node.tagName != tag)
        return false;
    bool ok = false;
    const auto smText = node.attributes.constFind(QStringLiteral("Sm"));
    if (smText != node.attributes.constEnd()) {
        const int number = smText->toInt(&ok);
        sm = ok ? number : 4;
    }
    const auto startText = node.attributes.constFind(QStringLiteral("startbit"));
    if (startText != node.attributes.constEnd())
        startBit = integer(*startText);
    for (const XmlNode &child : node.children) {
        if (child.tagName == QLatin1String("Index")) {
            index = child.text;
        } else if (child.tagName == QLatin1String("Name")) {
            name = child.text;
        } else if (child.tagName == QLatin1String("Entry")) {
            PdoEntry entry;
            entry.parse(child);
            entries.append(entry);
        }
    }
    return true;
}

void Module::parse(const XmlNode &node)
{
    if (node.tagName != QLatin1String("Module"))
        return;
    for (const XmlNode &child : node.children) {
        const QString &tag = child.tagName;
        if (tag == QLatin1String("Type")) {
            typeText = child.text;
            qDebug() << "name:" << typeText;
            for (auto it = child.attributes.constBegin(); it != child.attributes.constEnd(); ++it) {
                const QString &key = it.key();
                const QString &text = it.value();
                if (key == QLatin1String("ModuleClass"))
                    moduleClass = text;
                else if (key == QLatin1String("ModuleIdent"))
                    moduleIdent = text;
                else if (key == QLatin1String("Image"))
                    image = checkedFileName(text, "Image");
                else if (key == QLatin1String("ChannelList"))
                    channelList = text;
                else if (key == QLatin1String("BitSize"))
                    bitSize = integer(text);
                else if (key == QLatin1String("ChannelCount"))
                    channelCount = integer(text);
                else if (key == QLatin1String("supportSpeed"))
                    supportSpeed = integer(text);
                else if (key == QLatin1String("SuportERDC3"))
                    suportERDC3 = integer(text);
                else if (key == QLatin1String("SuportParame2"))
                    suportParame2 = integer(text);
                else if (key == QLatin1String("SuportChangeableChannel"))
                    suportChangeableChannel = integer(text) != 0;
                else if (key == QLatin1String("SuportAsynChannel"))
                    suportAsynChannel = integer(text) != 0;
                else if (key == QLatin1String("InputChannelCount"))
                    inputChannelCount = inputChannelCountCopy = integer(text);
                else if (key == QLatin1String("OutputChannelCount"))
                    outputChannelCount = outputChannelCountCopy = integer(text);
                else if (key == QLatin1String("InputOffs"))
                    inputOffs = integer(text);
                else if (key == QLatin1String("OutputOffs"))
                    outputOffs = integer(text);
                else if (key == QLatin1String("InputChannelOffs"))
                    inputChannelOffs = integer(text);
                else if (key == QLatin1String("OutputChannelOffs"))
                    outputChannelOffs = integer(text);
                else if (key == QLatin1String("rxtxoffsetEnabled"))
                    rxtxoffsetEnabled = integer(text);
            }
        } else if (tag == QLatin1String("Name")) {
            name = child.text;
        } else if (tag == QLatin1String("Profile")) {
            dictionary.parse(ZarnBase::findDescendant(child, QStringLiteral("Dictionary")));
        } else if (tag == QLatin1String("TxPdo")) {
            auto pdo = QSharedPointer<TxPdo>::create();
            pdo->parse(child);
            txPdo = pdo;
        } else if (tag == QLatin1String("RxPdo")) {
            auto pdo = QSharedPointer<RxPdo>::create();
            pdo->parse(child);
            rxPdo = pdo;
        }
    }
    // Channel geometry is sized and divided by the bits per channel.
    if (bitSize < 1)
        bitSize = 1;
}

QString Module::imagePath(const QString &svgRoot) const
{
    if (!isSingleFileName(image) || (!imageDir.isEmpty() && !isSingleFileName(imageDir)))
        return QString();
    const QString path = svgRoot + QLatin1Char('/') + (imageDir.isEmpty() ? image : imageDir + '/' + image);
    const QFileInfo file(path);
    QString resolved;
    QString root;
    if (file.exists()) {
        resolved = file.canonicalFilePath();
        root = QFileInfo(svgRoot).canonicalFilePath();
    } else {
        resolved = QDir::cleanPath(file.absoluteFilePath());
        root = QDir::cleanPath(QFileInfo(svgRoot).absoluteFilePath());
    }
    if (root.isEmpty() || !resolved.startsWith(root + QLatin1Char('/'))) {
        qWarning() << "module picture outside the picture folder, ignored:" << path;
        return QString();
    }
    return path;
}

ModulePtr DeviceLibrary::findModule(const QString &ident) const
{
    for (const ModulePtr &module : modules) {
        if (module->moduleIdent == ident)
            return module;
    }
    return ModulePtr();
}

void parseLibrary(DeviceLibrary &library, const XmlNode &root)
{
    const XmlNode node = ZarnBase::findDescendant(root, QStringLiteral("VozaVud"));
    library.manufacturer = node.attributes.value(QStringLiteral("manufacturer"));
    library.protcolVersion = node.attributes.value(QStringLiteral("protcolVersion"));
    library.imageDir = checkedFileName(node.attributes.value(QStringLiteral("imageDir")), "imageDir");
    const QChar separator(0x1F);
    const QString libraryId = library.manufacturer + separator + library.imageDir + separator +
                              library.protcolVersion;
    for (const XmlNode &child : node.children) {
        auto module = QSharedPointer<Module>::create();
        module->parse(child);
        module->imageDir = library.imageDir;
        module->libraryId = libraryId;
        library.modules.insert(module->moduleIdent, module);
    }
}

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
    bool onlyDotsAndBlanks = true;
    for (const QChar c : text) {
        const ushort u = c.unicode();
        if (u == '/' || u == '\\' || u == ':' || u < 0x20 || u == 0x7F)
            return false;
        if (u != '.' && u != ' ')
            onlyDotsAndBlanks = false;
    }
    return !onlyDotsAndBlanks;
}

} // namespace ZarnBaseXML
