#pragma once
#include <QList>
#include <QMap>
#include <QSharedPointer>
#include <QString>
#include <QStringList>

class QDomDocument;
class QDomElement;
class QDomNode;

// One XML element as a plain value. Copies are independent: the members are implicitly shared
// Qt containers and a read-only text buffer, so a copy costs a few reference counts.
struct XmlNode
{
    QString tagName;                   // as written, prefix included
    QMap<QString, QString> attributes; // iterated in name order
    QList<XmlNode> children;           // child elements only, in document order

    // All text and CDATA below the element, in document order.
    QString text() const;
    bool hasText() const { return m_textLength > 0; }

    // The record that stands for "nothing found".
    bool isEmpty() const { return !hasText() && tagName.isEmpty() && attributes.isEmpty() && children.isEmpty(); }

    // Characters held by the text buffers this record and its subtree refer to, each buffer
    // counted once: what the text of a converted document costs.
    qint64 storedTextLength() const;

private:
    friend struct XmlNodeBuilder;

    // The text below an element in document order is one run of the text of the whole document,
    // so every record of a document shares one buffer and keeps only where its run lies.
    // Keeping a copy per element would cost a copy of the text for every level above it.
    QSharedPointer<const QString> m_textBuffer;
    int m_textBegin = 0;
    int m_textLength = 0;
};

namespace ZarnBase {

XmlNode fromDomElement(const QDomElement &element);

// The search every description parser uses. The start record and its direct children match on the
// tag alone; deeper matches count only when they hold text. Depth-first, and not exhaustive: once a
// child's subtree yields an empty match the search moves on to the next child of the start record.
XmlNode findDescendant(XmlNode node, const QString &tag);

XmlNode findSelfOrChild(const XmlNode &node, const QString &tag);
QString childText(const XmlNode &node, const QString &tag);
QString descendantText(const XmlNode &node, const QString &tag);
XmlNode findFirstByTag(const XmlNode &node, const QString &tag);
XmlNode recordAtPath(const XmlNode &node, const QStringList &tags);
QString attributeValue(const QMap<QString, QString> &attributes, const QString &name);

QDomElement findDomChild(const QDomNode &node, const QString &tag);
QDomElement domElementAtPath(const QDomDocument &document, const QStringList &tags);
XmlNode fromDomDocumentPath(const QDomDocument &document, const QStringList &tags);
// The root element of a document text, or the empty record when the text is refused or not
// well-formed, with a warning naming `source`. Refused before any tree is built: a text larger
// than MaxDocumentSize bytes, or elements nested deeper than MaxDocumentDepth (the tree and its
// reader are recursive).
constexpr qint64 MaxDocumentSize = 16 * 1024 * 1024;
constexpr int MaxDocumentDepth = 64;
XmlNode fromText(const QByteArray &text, const QString &source);
XmlNode fromFile(const QString &path);

} // namespace ZarnBase
