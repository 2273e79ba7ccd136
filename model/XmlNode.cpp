#include "model/XmlNode.h"

#include <QDebug>
#include <QDomDocument>
#include <QFile>
#include <QXmlStreamReader>

namespace ZarnBase {

XmlNode fromDomElement(const QDomElement &element)
{
    XmlNode node;
    if (element.isNull())
        return node;
    node.tagName = element.tagName();
    const QDomNamedNodeMap attributes = element.attributes();
    for (int i = 0; i < attributes.count(); ++i) {
        const QDomAttr attribute = attributes.item(i).toAttr();
        node.attributes.insert(attribute.name(), attribute.value());
    }
    // The text is gathered on the way up, as QDomElement::text() would give it (text and CDATA
    // children, then the children's text), without walking each subtree again.
    for (QDomNode child = element.firstChild(); !child.isNull(); child = child.nextSibling()) {
        if (child.isElement()) {
            node.children.append(fromDomElement(child.toElement()));
            node.text += node.children.constLast().text;
        } else if (child.isText()) {
            node.text += child.nodeValue();
        }
    }
    return node;
}

XmlNode findDescendant(XmlNode node, const QString &tag)
{
    if (node.tagName == tag)
        return node;
    for (const XmlNode &child : qAsConst(node.children)) {
        if (child.tagName == tag)
            return child;
        XmlNode found = findDescendant(child, tag);
        if (!found.text.isEmpty())
            return found;
    }
    return XmlNode();
}

XmlNode findSelfOrChild(const XmlNode &node, const QString &tag)
{
    if (node.tagName == tag)
        return node;
    for (const XmlNode &child : node.children) {
        if (child.tagName == tag)
            return child;
    }
    return XmlNode();
}

QString childText(const XmlNode &node, const QString &tag)
{
    return findSelfOrChild(node, tag).text;
}

QString descendantText(const XmlNode &node, const QString &tag)
{
    return findDescendant(node, tag).text;
}

XmlNode findFirstByTag(const XmlNode &node, const QString &tag)
{
    if (node.tagName == tag)
        return node;
    for (const XmlNode &child : node.children) {
        XmlNode found = findFirstByTag(child, tag);
        if (found.tagName == tag)
            return found;
    }
    return XmlNode();
}

XmlNode recordAtPath(const XmlNode &node, const QStringList &tags)
{
    XmlNode current = node;
    for (const QString &tag : tags) {
        current = findSelfOrChild(current, tag);
        if (current.isEmpty())
            break;
    }
    return current;
}

QString attributeValue(const QMap<QString, QString> &attributes, const QString &name)
{
    return attributes.value(name);
}

QDomElement findDomChild(const QDomNode &node, const QString &tag)
{
    for (QDomElement child = node.firstChildElement(); !child.isNull(); child = child.nextSiblingElement()) {
        if (child.tagName() == tag)
            return child;
        const QDomElement found = findDomChild(child, tag);
        if (!found.isNull())
            return found;
    }
    return QDomElement();
}

QDomElement domElementAtPath(const QDomDocument &document, const QStringList &tags)
{
    QDomElement current = document.documentElement();
    for (int i = 1; i < tags.size() && !current.isNull(); ++i)
        current = findDomChild(current, tags.at(i));
    return current;
}

XmlNode fromDomDocumentPath(const QDomDocument &document, const QStringList &tags)
{
    return fromDomElement(domElementAtPath(document, tags));
}

namespace {

// A streaming pass that keeps no tree: true when no element lies deeper than MaxDocumentDepth.
// A text the streaming reader finds broken is left to the tree parser, which reports it.
bool withinDepth(const QByteArray &text)
{
    QXmlStreamReader reader(text);
    int depth = 0;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement:
            if (++depth > MaxDocumentDepth)
                return false;
            break;
        case QXmlStreamReader::EndElement:
            --depth;
            break;
        default:
            break;
        }
    }
    return true;
}

} // namespace

XmlNode fromText(const QByteArray &text, const QString &source)
{
    if (text.size() > MaxDocumentSize) {
        qWarning() << "device description refused, larger than" << MaxDocumentSize << "bytes:" << source;
        return XmlNode();
    }
    if (!withinDepth(text)) {
        qWarning() << "device description refused, elements nested deeper than" << MaxDocumentDepth
                   << "levels:" << source;
        return XmlNode();
    }
    // A document that does not parse may leave a partial tree behind; it counts as empty.
    QDomDocument document;
    QString error;
    int line = 0;
    int column = 0;
    if (!document.setContent(text, false, &error, &line, &column)) {
        qWarning() << "device description not well-formed:" << source << error << "line:" << line
                   << "column:" << column;
        return XmlNode();
    }
    return fromDomElement(document.documentElement());
}

XmlNode fromFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return XmlNode();
    // One byte more than allowed tells a file that is too large.
    return fromText(file.read(MaxDocumentSize + 1), path);
}

} // namespace ZarnBase
