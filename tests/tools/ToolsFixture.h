/*
 * Lets a test write its own module descriptions and have the library load them. A test fills Item
 * and Module values, description() turns them into XML bytes, writeFile() puts these below a
 * DataRoot, and reload() makes the library read them. The library is a single shared instance and
 * the working directory belongs to the process, so only one DataRoot should be in force at a time.
 * Notifier stands in for the user when a tool window opens a box or a file chooser.
 */
#pragma once
// Shared by the tests of the tool windows: small description files written by the test, a
// working directory of their own, and a notifier that can answer several files at once.
#include "model/DeviceXmlLodaing.h"
#include "tests/support/NotifyRecorder.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace ToolsTest {

// One CONFIG-DATA item of a test module.
struct Item
{
    QString name;
    QString role = QStringLiteral("other"); // sid, input, output, other
    QString style = QStringLiteral("LineEdit");
    int subIndex = 1;
    int bitOffset = 0;
    int bitSize = 8;
    QString access = QStringLiteral("rw");
    QString defaultHex = QStringLiteral("00");
    QList<QPair<int, QString>> enums; // empty: a plain number
    QString type = QStringLiteral("UINT");
};

// Covers the fields that vary most; access, defaultHex, enums and type keep the defaults of Item,
// and a test sets them on the returned value.
inline Item item(const QString &name, const QString &role = QStringLiteral("other"),
                 const QString &style = QStringLiteral("LineEdit"), int subIndex = 1, int bitOffset = 0,
                 int bitSize = 8)
{
    Item it;
    it.name = name;
    it.role = role;
    it.style = style;
    it.subIndex = subIndex;
    it.bitOffset = bitOffset;
    it.bitSize = bitSize;
    return it;
}

struct Module
{
    QString ident = QStringLiteral("#00003101");
    QString moduleClass = QStringLiteral("DI");
    QString type = QStringLiteral("VZ-TEST");
    QString name = QStringLiteral("测试模块");
    int channels = 8;
    QList<Item> items;
};

// Also turns double quotes into entities, which the attribute values in description() rely on.
inline QString escaped(const QString &text)
{
    return text.toHtmlEscaped();
}

// Writes one DT4000 type and one CONFIG-DATA object per module. The name, type and manufacturer
// texts are escaped, while idents, roles, styles and access flags go in exactly as given, so they
// must already be valid XML.
inline QByteArray description(const QString &manufacturer, const QString &imageDir, const QList<Module> &modules,
                              const QString &protocol = QStringLiteral("1.0"))
{
    // The texts are passed in a single arg() call, which replaces all markers in one pass; a
    // manufacturer containing "%2" is therefore kept as it is.
    QString x = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<VozaVud manufacturer=\"%1\" "
                               "protcolVersion=\"%2\" imageDir=\"%3\">\n")
                    .arg(escaped(manufacturer), escaped(protocol), escaped(imageDir));
    for (const Module &m : modules) {
        x += QStringLiteral("<Module><Type ModuleClass=\"%1\" ModuleIdent=\"%2\" Image=\"p.svg\" BitSize=\"1\" "
                            "ChannelCount=\"%3\" InputChannelCount=\"%3\" OutputChannelCount=\"0\">%4</Type>"
                            "<Name>%5</Name><Profile><Dictionary><DataTypes><DataType><Name>DT4000</Name>"
                            "<BitSize>128</BitSize>")
                 .arg(m.moduleClass, m.ident, QString::number(m.channels), escaped(m.type), escaped(m.name));
        // Both are collected beside x because they belong in later places: the enum types after
        // DT4000 is closed, the defaults inside the CONFIG-DATA object.
        QString enumTypes;
        QString info;
        for (int i = 0; i < m.items.size(); ++i) {
            const Item &it = m.items[i];
            QString type = it.type;
            if (!it.enums.isEmpty()) {
                // The item's index keeps the type name unique within the module: the third item
                // with a value list gets DT_E2. Its own type field is then not used.
                type = QStringLiteral("DT_E%1").arg(i);
                enumTypes += QStringLiteral("<DataType><Name>%1</Name><BitSize>%2</BitSize><BaseType>Bits</BaseType>")
                                 .arg(type)
                                 .arg(it.bitSize);
                for (const auto &e : it.enums)
                    enumTypes += QStringLiteral("<EnumInfo><Text>%1</Text><Enum>%2</Enum></EnumInfo>")
                                     .arg(escaped(e.second))
                                     .arg(e.first);
                enumTypes += QStringLiteral("</DataType>");
            }
            // The sub-index is written in hexadecimal without padding, so 16 becomes #x10; sizes
            // and offsets stay decimal.
            x += QStringLiteral("<SubItem><SubIdx>#x%1</SubIdx><Name>%2</Name><Type>%3</Type><BitSize>%4</BitSize>"
                                "<BitOffs>%5</BitOffs><Style>%6</Style><ParamType>%7</ParamType>"
                                "<Flags><Access>%8</Access></Flags></SubItem>")
                     .arg(QString::number(it.subIndex, 16), escaped(it.name), type, QString::number(it.bitSize),
                          QString::number(it.bitOffset), it.style, it.role, it.access);
            // The default is tied to its item by name and order, so this entry has to be added in
            // the same pass as the SubItem above.
            info += QStringLiteral("<SubItem><Name>%1</Name><Info><DefaultData>%2</DefaultData></Info></SubItem>")
                        .arg(escaped(it.name), it.defaultHex);
        }
        x += QStringLiteral("</DataType>") + enumTypes
             + QStringLiteral("</DataTypes><Objects><Object><Index>#x4000</Index><Name>CONFIG-DATA</Name>"
                              "<Type>DT4000</Type><BitSize>128</BitSize><Info>")
             + info + QStringLiteral("</Info></Object></Objects></Dictionary></Profile></Module>\n");
    }
    x += QStringLiteral("</VozaVud>\n");
    return x.toUtf8();
}

// Creates the parent folders first and replaces an existing file. The result is false when the
// file can't be opened or not all bytes are taken.
inline bool writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A file that can't be opened and an empty one both give an empty array.
inline QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A temporary folder as the working directory (./Xml and ./SVG inside it) for the life of the
// object; the library is reloaded from it on entry and from the previous folder's state on exit.
class DataRoot
{
public:
    // Only the directory changes here; a test writes its files and then calls reload(). previous
    // is read before the body runs, so it holds the old folder.
    DataRoot() : previous(QDir::currentPath()) { QDir::setCurrent(dir.path()); }
    ~DataRoot()
    {
        // The directory is put back before the reload, so the library reads the previous folder.
        // dir is removed after this body, when it is no longer the working directory.
        QDir::setCurrent(previous);
        DeviceXmlLodaing::instance()->onLoadXmlFile();
    }
    QString path(const QString &relative) const { return dir.filePath(relative); }
    void reload() const { DeviceXmlLodaing::instance()->onLoadXmlFile(); }

    QTemporaryDir dir;

private:
    QString previous;
};

// The notifier of the tests, able to answer a several-file chooser with a whole list. Plain
// boxes shown as dialogs are recorded as "box" with their text and closed with OK.
class Notifier : public NotifyRecorder
{
public:
    int exec(QDialog *dialog) override
    {
        // The box is never really opened, so no test blocks on it. Other dialogs take the base
        // class's path.
        if (auto *box = qobject_cast<QMessageBox *>(dialog)) {
            calls.append({QStringLiteral("box"), box->windowTitle(), box->text(), false, 0});
            // Grows together with the "box" entries in calls: the n-th icon belongs to the n-th
            // box.
            boxIcons.append(box->icon());
            return QMessageBox::Ok;
        }
        return NotifyRecorder::exec(dialog);
    }
    QList<QMessageBox::Icon> boxIcons;
    QQueue<QStringList> fileListAnswers;
    QStringList openFileNames(QWidget *, const QString &caption, const QString &, const QString &) override
    {
        calls.append({QStringLiteral("open"), caption, QString(), false, 0});
        // Each chooser uses up one queued list. With none queued the answer is empty, as if the
        // user had cancelled.
        return fileListAnswers.isEmpty() ? QStringList() : fileListAnswers.dequeue();
    }
};

} // namespace ToolsTest
