#include "model/XmlNode.h"

#include <QDebug>
#include <QDomDocument>
#include <QFile>
#include <QSet>
#include <QXmlStreamReader>

#include <cstring>
#include <functional>

// Converts a DOM subtree, appending its text to the document's one buffer as it goes.
struct XmlNodeBuilder
{
    QSharedPointer<QString> buffer = QSharedPointer<QString>::create();

    XmlNode convert(const QDomElement &element)
    {
        XmlNode node;
        node.tagName = element.tagName();
        const QDomNamedNodeMap attributes = element.attributes();
        for (int i = 0; i < attributes.count(); ++i) {
            const QDomAttr attribute = attributes.item(i).toAttr();
            node.attributes.insert(attribute.name(), attribute.value());
        }
        // The text is what QDomElement::text() gives: text and CDATA children and the children's
        // text, in document order.
        node.m_textBegin = buffer->size();
        for (QDomNode child = element.firstChild(); !child.isNull(); child = child.nextSibling()) {
            if (child.isElement())
                node.children.append(convert(child.toElement()));
            else if (child.isText())
                buffer->append(child.nodeValue());
        }
        node.m_textLength = buffer->size() - node.m_textBegin;
        if (node.m_textLength > 0)
            node.m_textBuffer = buffer;
        return node;
    }
};

QString XmlNode::text() const
{
    if (m_textLength == 0)
        return QString();
    if (m_textBegin == 0 && m_textLength == m_textBuffer->size())
        return *m_textBuffer;
    return m_textBuffer->mid(m_textBegin, m_textLength);
}

qint64 XmlNode::storedTextLength() const
{
    QSet<const QString *> seen;
    qint64 total = 0;
    std::function<void(const XmlNode &)> visit = [&](const XmlNode &node) {
        const QString *buffer = node.m_textBuffer.data();
        if (buffer && !seen.contains(buffer)) {
            seen.insert(buffer);
            total += buffer->size();
        }
        for (const XmlNode &child : node.children)
            visit(child);
    };
    visit(*this);
    return total;
}

namespace ZarnBase {

XmlNode fromDomElement(const QDomElement &element)
{
    if (element.isNull())
        return XmlNode();
    XmlNodeBuilder builder;
    XmlNode node = builder.convert(element);
    // The buffer grew in steps; what is left over is never used.
    builder.buffer->squeeze();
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
        if (found.hasText())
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
    return findSelfOrChild(node, tag).text();
}

QString descendantText(const XmlNode &node, const QString &tag)
{
    return findDescendant(node, tag).text();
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

enum class Depth { Within, Deeper, Unknown };

const char *find(const char *from, const char *end, const char *what)
{
    const size_t length = std::strlen(what);
    for (const char *p = from; end - p >= qptrdiff(length); ++p) {
        p = static_cast<const char *>(std::memchr(p, what[0], size_t(end - p)));
        if (!p || end - p < qptrdiff(length))
            return nullptr;
        if (std::memcmp(p, what, length) == 0)
            return p;
    }
    return nullptr;
}

bool startsWith(const char *p, const char *end, const char *what)
{
    const size_t length = std::strlen(what);
    return end - p >= qptrdiff(length) && std::memcmp(p, what, length) == 0;
}

// The nesting read straight from the bytes, which is exact where every byte below 0x80 is the
// character it looks like and the markup is all in the text: UTF-8 (declared or by default),
// no NUL byte, and no document type declaration, whose entities could add elements the bytes do
// not show. Unknown for any other text, and the streaming reader decides. The description files
// are such texts, and this costs a small part of what the streaming reader does.
Depth scannedDepth(const QByteArray &text)
{
    const char *p = text.constData();
    const char *const end = p + text.size();
    if (std::memchr(p, '\0', size_t(text.size())))
        return Depth::Unknown;
    if (startsWith(p, end, "\xEF\xBB\xBF"))
        p += 3;
    while (p < end && (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n'))
        ++p;
    if (p == end || *p != '<')
        return Depth::Unknown;
    if (startsWith(p, end, "<?xml")) {
        const char *close = find(p, end, "?>");
        if (!close)
            return Depth::Unknown;
        const QByteArray declaration = QByteArray(p, int(close - p)).toLower();
        const int encoding = declaration.indexOf("encoding");
        if (encoding >= 0 && !declaration.mid(encoding).contains("utf-8"))
            return Depth::Unknown;
    }
    int depth = 0;
    while ((p = static_cast<const char *>(std::memchr(p, '<', size_t(end - p))))) {
        ++p;
        if (p == end)
            break;
        if (*p == '/') {
            --depth;
        } else if (*p == '?') {
            if (!(p = find(p, end, "?>")))
                break;
        } else if (startsWith(p, end, "!--")) {
            if (!(p = find(p + 3, end, "-->")))
                break;
        } else if (startsWith(p, end, "![CDATA[")) {
            if (!(p = find(p, end, "]]>")))
                break;
        } else if (*p == '!') {
            return Depth::Unknown;
        } else {
            if (++depth > MaxDocumentDepth)
                return Depth::Deeper;
            // To the end of the start tag; quoted attribute values may hold '>' and "/>".
            char previous = 0;
            while (p < end && *p != '>') {
                if (*p == '"' || *p == '\'') {
                    const char *closing = static_cast<const char *>(std::memchr(p + 1, *p, size_t(end - p - 1)));
                    if (!closing)
                        return Depth::Within; // not well-formed: the tree parser refuses it
                    p = closing;
                }
                previous = *p++;
            }
            if (previous == '/')
                --depth;
        }
    }
    return Depth::Within;
}

// A streaming pass that keeps no tree: true when no element lies deeper than MaxDocumentDepth,
// entities expanded. A text the streaming reader finds broken is left to the tree parser, which
// reports it.
bool withinDepth(const QByteArray &text)
{
    const Depth scanned = scannedDepth(text);
    if (scanned != Depth::Unknown)
        return scanned == Depth::Within;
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
    return fromText(file.size() > MaxDocumentSize ? file.read(MaxDocumentSize + 1) : file.readAll(), path);
}

} // namespace ZarnBase
