#pragma once
#include "ModelTestUtil.h"
#include "model/SlaveKinds.h"
#include "model/ZarnBaseXML.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

// Small device descriptions for module tests, written out as the description format has them.
namespace SlaveTest {

// One CONFIG-DATA entry.
struct ConfigEntry
{
    QByteArray name;
    QByteArray type; // a base type name or "DT_Mode" (a 2-bit enumeration 0 "A", 3 "B")
    int bitSize = 8;
    int bitOffs = 0;
    QByteArray role = "other";
    QByteArray defaultData;
};

// One process-data entry.
struct PdoEntry
{
    QByteArray name;
    QByteArray type;
    int bitLen = 1;
};

// The three area entries every module starts with: station, input area, output area.
inline QList<ConfigEntry> areaEntries()
{
    return {{"站号", "UINT", 8, 0, "sid", "00"},
            {"输入地址", "UINT", 16, 0, "input", "0000"},
            {"输出地址", "UINT", 16, 0, "output", "0000"}};
}

// Area items, then A: 8 bits at 0 (default 5), B: 3 bits across the byte edge at 14 (default 6)
// and D: the last bit of the field (default 1).
inline QList<ConfigEntry> sampleParameters()
{
    return areaEntries() + QList<ConfigEntry>{{"A", "CHAR", 8, 0, "other", "05"},
                                              {"B", "Bits", 3, 14, "other", "06"},
                                              {"D", "BOOL", 1, 127, "other", "01"}};
}
// The parameter field of sampleParameters at their defaults.
inline QByteArray sampleDefaultField()
{
    return QByteArray::fromHex("05800100000000000000000000000080");
}

inline QByteArray subItem(int index, const ConfigEntry &e)
{
    return "<SubItem><SubIdx>#x" + QByteArray::number(index, 16) + "</SubIdx><Name>" + e.name + "</Name><Type>" +
           e.type + "</Type><BitSize>" + QByteArray::number(e.bitSize) + "</BitSize><BitOffs>" +
           QByteArray::number(e.bitOffs) + "</BitOffs><Style>LineEdit</Style><ParamType>" + e.role +
           "</ParamType><Flags><Access>rw</Access></Flags></SubItem>";
}

inline QByteArray pdoElement(const QByteArray &tag, const QByteArray &index, const QByteArray &name,
                             const QList<PdoEntry> &entries)
{
    if (entries.isEmpty())
        return QByteArray();
    QByteArray text = "<" + tag + " Sm=\"2\" startbit=\"0\"><Index>" + index + "</Index><Name>" + name + "</Name>";
    for (int i = 0; i < entries.size(); ++i) {
        const PdoEntry &e = entries.at(i);
        text += "<Entry><Index>" + QByteArray::number(i) + "</Index><SubIndex>" + QByteArray::number(i + 1) +
                "</SubIndex><BitLen>" + QByteArray::number(e.bitLen) + "</BitLen><Name>" + e.name +
                "</Name><DataType>" + e.type + "</DataType><Flags><Access>rw</Access></Flags></Entry>";
    }
    return text + "</" + tag + ">";
}

// One Module element. `typeAttributes` are the attributes of its Type element; `inputs` become
// the input group "RXPDO" (a TxPdo element), `outputs` the output group "TXPDO" (an RxPdo element).
// BASIC INFO has `basicRows` text rows.
inline QByteArray moduleElement(const QByteArray &typeAttributes, const QList<ConfigEntry> &config,
                            const QList<PdoEntry> &inputs, const QList<PdoEntry> &outputs, int basicRows = 12)
{
    QByteArray basicType = "<DataType><Name>DT8000</Name>";
    QByteArray basicInfo;
    for (int i = 0; i < basicRows; ++i) {
        const QByteArray name = "Row" + QByteArray::number(i);
        basicType += subItem(i + 1, {name, "STRING", 64, 64 * i, "status", ""});
        basicInfo += "<SubItem><Name>" + name + "</Name><Info><DefaultData>6E6F726D616C</DefaultData></Info></SubItem>";
    }
    basicType += "</DataType>";
    QByteArray configType = "<DataType><Name>DT4000</Name>";
    QByteArray configInfo;
    for (int i = 0; i < config.size(); ++i) {
        configType += subItem(i + 1, config.at(i));
        configInfo += "<SubItem><Name>" + config.at(i).name + "</Name><Info><DefaultData>" + config.at(i).defaultData +
                      "</DefaultData></Info></SubItem>";
    }
    configType += "</DataType>";
    const QByteArray modeType = "<DataType><Name>DT_Mode</Name><BitSize>2</BitSize><BaseType>Bits</BaseType>"
                                "<EnumInfo><Text>A</Text><Enum>0</Enum></EnumInfo>"
                                "<EnumInfo><Text>B</Text><Enum>3</Enum></EnumInfo></DataType>";
    return "<Module><Type " + typeAttributes +
           ">TK-FIX-1</Type><Name>fixture</Name><Profile><Dictionary><DataTypes>" + basicType + configType + modeType +
           "</DataTypes><Objects>"
           "<Object><Index>#x8000</Index><Name>BASIC INFO</Name><Type>DT8000</Type><Info>" +
           basicInfo +
           "</Info></Object>"
           "<Object><Index>#x4000</Index><Name>CONFIG-DATA</Name><Type>DT4000</Type><Info>" +
           configInfo + "</Info></Object></Objects></Dictionary></Profile>" +
           pdoElement("TxPdo", "#x1A00", "RXPDO", inputs) + pdoElement("RxPdo", "#x1600", "TXPDO", outputs) +
           "</Module>";
}

// A description file of the given Module elements.
inline QByteArray libraryXml(const QList<QByteArray> &modules)
{
    QByteArray text = "<VozaVud manufacturer=\"Maker\" protcolVersion=\"1.0\" imageDir=\"Pics\">";
    for (const QByteArray &m : modules)
        text += m;
    return text + "</VozaVud>";
}

// A description file of one module; arguments as for moduleElement.
inline QByteArray moduleXml(const QByteArray &typeAttributes, const QList<ConfigEntry> &config,
                            const QList<PdoEntry> &inputs, const QList<PdoEntry> &outputs, int basicRows = 12)
{
    return libraryXml({moduleElement(typeAttributes, config, inputs, outputs, basicRows)});
}

inline ZarnBaseXML::DeviceLibrary library(const QByteArray &text)
{
    ZarnBaseXML::DeviceLibrary lib;
    ZarnBaseXML::parseLibrary(lib, ModelTest::parseXml(text));
    return lib;
}

// The single module of a description text.
inline ZarnBaseXML::ModulePtr module(const QByteArray &text)
{
    const ZarnBaseXML::DeviceLibrary lib = library(text);
    return lib.modules.isEmpty() ? ZarnBaseXML::ModulePtr() : lib.modules.first();
}

inline QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

// A 66-byte information record: status byte, station, both words, status byte 2, product code,
// parameter field and UUID.
inline QByteArray infoRecord(quint8 status, quint8 station, quint16 inputWord, quint16 outputWord,
                             const QByteArray &field = QByteArray(), const QByteArray &uuid = QByteArray())
{
    QByteArray r(66, '\0');
    r[0] = char(status);
    r[1] = char(station);
    r[2] = char(inputWord & 0xFF);
    r[3] = char(inputWord >> 8);
    r[4] = char(outputWord & 0xFF);
    r[5] = char(outputWord >> 8);
    r.replace(16, field.size(), field);
    r.replace(32, uuid.size(), uuid);
    return r;
}

// A module of the kind named by its class text ("DI" ... "AIAO"; anything else undefined), with
// the description loaded when one is given.
inline std::unique_ptr<Slave> makeSlave(const QString &kind, uchar station,
                                        const ZarnBaseXML::ModulePtr &description = ZarnBaseXML::ModulePtr())
{
    std::unique_ptr<Slave> slave;
    if (kind == QLatin1String("DI"))
        slave.reset(new SlaveDI(station));
    else if (kind == QLatin1String("DO"))
        slave.reset(new SlaveDO(station));
    else if (kind == QLatin1String("DIO"))
        slave.reset(new SlaveDIO(station));
    else if (kind == QLatin1String("DIDO"))
        slave.reset(new SlaveDIDO(station));
    else if (kind == QLatin1String("AI"))
        slave.reset(new SlaveAI(station));
    else if (kind == QLatin1String("AO"))
        slave.reset(new SlaveAO(station));
    else if (kind == QLatin1String("AIAO"))
        slave.reset(new SlaveAIAO(station));
    else
        slave.reset(new undefindSlave(station));
    if (description)
        slave->loadModel(description.data());
    return slave;
}

// The description with its Type attributes set for class `kind`; the remaining arguments as for
// moduleXml.
inline ZarnBaseXML::ModulePtr describe(const QByteArray &kind, const QByteArray &attributes,
                                       const QList<ConfigEntry> &config, const QList<PdoEntry> &inputs,
                                       const QList<PdoEntry> &outputs, int basicRows = 12)
{
    return module(moduleXml("ModuleClass=\"" + kind + "\" " + attributes, config, inputs, outputs, basicRows));
}

inline QList<PdoEntry> bits(const QByteArray &prefix, int count, const QByteArray &type = "BOOL", int length = 1)
{
    QList<PdoEntry> entries;
    for (int i = 0; i < count; ++i)
        entries.append({prefix + QByteArray::number(i), type, length});
    return entries;
}

// Reads the items of one group under the module's lock.
struct ItemView
{
    int bitAddress = 0;
    int bitLength = 0;
    int channels = 0;
    int value = 0;
    QByteArray bytes;
};

inline QList<ItemView> items(const Slave &slave, const QString &group)
{
    QList<ItemView> views;
    slave.inspectGroups([&](const Slave::ItemGroups *groups) {
        const ItemsInfo *g = groups ? groups->value(group) : nullptr;
        if (!g)
            return;
        for (const ItemInfo *item : g->items)
            views.append({item->bitAddress, item->bitLength, item->channels, ZarnBase::valueToInt(item->value),
                          item->value.bytes});
    });
    return views;
}

inline QList<int> addresses(const Slave &slave, const QString &group)
{
    QList<int> list;
    for (const ItemView &v : items(slave, group))
        list.append(v.bitAddress);
    return list;
}

inline QList<int> channels(const Slave &slave, const QString &group)
{
    QList<int> list;
    for (const ItemView &v : items(slave, group))
        list.append(v.channels);
    return list;
}

} // namespace SlaveTest
