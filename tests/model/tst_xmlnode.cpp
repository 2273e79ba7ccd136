/*
 * Checks the tree of XmlNode records made from XML: what the conversion keeps, how the search
 * helpers choose a match, which nesting depth is refused, and how much memory the text takes. Most
 * tests parse a short literal and look at the resulting records; some build a QDomDocument and use
 * it as the reference or as the input. The builders at the top produce documents of an exact depth
 * or encoding, so that the rows can sit right at the limit of 64 levels. The memory test reads the
 * heap before and after parsing, so nothing else may be allocated in between.
 */
#include "ModelTestUtil.h"
#include "model/XmlNode.h"

#include <QDomDocument>
#include <QTemporaryDir>
#include <QtTest>
#include <functional>

#if defined(VOZAVUD_SANITIZED)
#include <cstddef>
// From the sanitizer runtime, whose allocator takes every allocation in that build.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#elif defined(__GLIBC__)
#include <malloc.h>
#endif

using ModelTest::parseXml;

namespace {

// `levels` elements, each inside the one before, the outermost named A; `open` is the start tag
// of the inner ones.
QByteArray nested(int levels, const QByteArray &open = "<N>", const QByteArray &inside = "x")
{
    // nested(3) gives <A><N><N>x</N></N></A>: A counts as the first level, hence levels - 1 inner
    // tags. The end tags are fixed, so `open` has to start an N element.
    return "<A>" + open.repeated(levels - 1) + inside + QByteArray("</N>").repeated(levels - 1) + "</A>";
}

// A chain of entities, each one element around the one before: a reference to the last one
// makes `levels` elements that the bytes of the document do not show.
QByteArray entityChain(int levels)
{
    // entityChain(4) declares e1 to e3, each wrapping the one before in an N, and A refers to e3:
    // 1 + 3 = 4 levels. The smallest meaningful argument is 2, as e1 is declared in any case.
    QByteArray declarations = "<!ENTITY e1 \"<N>x</N>\">";
    for (int i = 2; i < levels; ++i)
        declarations += "<!ENTITY e" + QByteArray::number(i) + " \"<N>&e" + QByteArray::number(i - 1) + ";</N>\">";
    return "<?xml version=\"1.0\"?><!DOCTYPE A [" + declarations + "]><A>&e" + QByteArray::number(levels - 1) +
           ";</A>";
}

QByteArray utf16(const QByteArray &text)
{
    const QString unicode = QString::fromUtf8(text);
    // FF FE announces little-endian text, while utf16() gives its units in the byte order of the
    // host, so the two agree on little-endian machines. Each unit takes two bytes, hence the
    // doubled size.
    return QByteArray("\xFF\xFE", 2) + QByteArray(reinterpret_cast<const char *>(unicode.utf16()), unicode.size() * 2);
}

// Heap bytes in use, or -1 where the allocator does not tell.
qint64 heapInUse()
{
#if defined(VOZAVUD_SANITIZED)
    return qint64(__sanitizer_get_current_allocated_bytes());
#elif defined(__GLIBC__)
    const struct mallinfo2 info = mallinfo2();
    // glibc can map large blocks separately and counts those in hblkhd, not in uordblks. Without
    // the second term a 1 MiB text could go unnoticed.
    return qint64(info.uordblks + info.hblkhd);
#else
    return -1;
#endif
}

int countElements(const XmlNode &node)
{
    // The record itself counts as one, so a leaf gives 1 and a chain of 62 levels gives 62.
    int count = 1;
    for (const XmlNode &child : node.children)
        count += countElements(child);
    return count;
}

} // namespace

class TestXmlNode : public QObject
{
    Q_OBJECT
private slots:
    void conversionKeepsTextTagsAttributesAndElementChildren();
    void nullElementGivesEmptyRecord();
    void textMatchesTheDom();
    void findDescendant_data();
    void findDescendant();
    void searchOnEmptyRootFindsNothing();
    void helpers();
    void domHelpers();
    void fromFileOfMissingOrBrokenFileIsEmpty();
    void deepDocumentsAreRefused_data();
    void deepDocumentsAreRefused();
    void textIsKeptOnce_data();
    void textIsKeptOnce();
};

void TestXmlNode::conversionKeepsTextTagsAttributesAndElementChildren()
{
    // The spaces between the tags, the comment and the processing instruction are there to be left
    // out: A ends up with two children, and its text is " hi " + "cd" + "tail".
    const XmlNode root = parseXml("<x:A b=\"2\" a=\"1\">  <B> hi <![CDATA[cd]]> </B><!-- note --> <?pi x?>"
                                  "tail<C>   </C></x:A>");
    QCOMPARE(root.tagName, QStringLiteral("x:A"));
    // All text below the element in document order; white-space-only text nodes are dropped.
    QCOMPARE(root.text(), QStringLiteral(" hi cdtail"));
    // Names come back sorted, although b stands first in the document.
    QCOMPARE(root.attributes.keys(), (QStringList{"a", "b"}));
    QCOMPARE(root.attributes.value("b"), QStringLiteral("2"));
    QCOMPARE(root.children.size(), 2);
    QCOMPARE(root.children.at(0).tagName, QStringLiteral("B"));
    QCOMPARE(root.children.at(0).text(), QStringLiteral(" hi cd"));
    QCOMPARE(root.children.at(1).tagName, QStringLiteral("C"));
    QVERIFY(root.children.at(1).text().isEmpty());
}

void TestXmlNode::nullElementGivesEmptyRecord()
{
    QVERIFY(ZarnBase::fromDomElement(QDomElement()).isEmpty());
}

void TestXmlNode::textMatchesTheDom()
{
    QDomDocument document;
    // The entity brings in an element of its own, so the comparison also covers children and text
    // that arise from expansion. It is used at two depths, inside B and directly in A.
    QVERIFY(document.setContent(QByteArray("<?xml version=\"1.0\"?><!DOCTYPE A [<!ENTITY e \"ent<i>ity</i>\">]>"
                                           "<A>a<B>b<![CDATA[<c>]]><C/>&e;</B>&amp;&e;<!-- x --><?p y?><D> d </D>z</A>")));
    // The lambda calls itself, which needs a named std::function captured by reference. QCOMPARE
    // returns from the current call alone: a mismatch ends the check of that element, while its
    // callers go on with the next sibling.
    std::function<void(const QDomElement &, const XmlNode &)> compare = [&](const QDomElement &e, const XmlNode &n) {
        QCOMPARE(n.text(), e.text());
        int i = 0;
        for (QDomElement c = e.firstChildElement(); !c.isNull(); c = c.nextSiblingElement())
            compare(c, n.children.at(i++));
        // Compared after the loop, when i holds the number of DOM children, so that surplus
        // records are noticed too.
        QCOMPARE(n.children.size(), i);
    };
    compare(document.documentElement(), ZarnBase::fromDomElement(document.documentElement()));
}

// Read together, the rows give the rule: the start record or a direct child matches by tag alone,
// while the deeper matches here need text somewhere inside them. Subtrees are searched in document
// order, and a subtree that yields an empty result lets the search move on to the next child.
void TestXmlNode::findDescendant_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<QString>("tag");
    QTest::addColumn<QString>("foundId"); // "id" attribute of the expected record; empty: nothing found

    QTest::newRow("start record itself, even with a same-tag child")
        << QByteArray("<C id=\"self\"><C id=\"child\">x</C></C>") << "C" << "self";
    QTest::newRow("direct child without text") << QByteArray("<A><C id=\"c\"/></A>") << "C" << "c";
    QTest::newRow("two levels down without text") << QByteArray("<A><B><C id=\"c\"/></B></A>") << "C" << "";
    QTest::newRow("two levels down with text") << QByteArray("<A><B><C id=\"c\">x</C></B></A>") << "C" << "c";
    QTest::newRow("text deeper inside the match counts")
        << QByteArray("<A><B><C id=\"c\"><D>t</D></C></B></A>") << "C" << "c";
    QTest::newRow("earlier subtree before a later child's tag")
        << QByteArray("<A><B><C id=\"c1\">1</C></B><C id=\"c2\">2</C></A>") << "C" << "c1";
    // Dictionary is a direct child of the start record here, like the C without text further up.
    QTest::newRow("Dictionary below Profile needs no text")
        << QByteArray("<Profile><Dictionary id=\"d\"><DataTypes/></Dictionary></Profile>") << "Dictionary"
        << "d";
    // Not exhaustive: the empty C ends the search of B's subtree, so the C with text beside it is
    // never looked at.
    QTest::newRow("empty deep match hides a later sibling match")
        << QByteArray("<A><B><C id=\"empty\"/><C id=\"x\">x</C></B></A>") << "C" << "";
    // B's subtree ends with the empty C and yields nothing, so the search goes on with D and finds
    // the C that holds "y".
    QTest::newRow("empty deep match passed over for the next child")
        << QByteArray("<A><B><C id=\"empty\"/></B><D><C id=\"deep\">y</C></D></A>") << "C" << "deep";
    QTest::newRow("three levels down with text")
        << QByteArray("<A><B><E><C id=\"c\">z</C></E></B></A>") << "C" << "c";
    QTest::newRow("tags compare case-sensitively") << QByteArray("<A><c id=\"lower\">x</c></A>") << "C" << "";
    QTest::newRow("absent tag") << QByteArray("<A><B>x</B></A>") << "Z" << "";
}

void TestXmlNode::findDescendant()
{
    QFETCH(QByteArray, xml);
    QFETCH(QString, tag);
    QFETCH(QString, foundId);

    // The parsed tree is a temporary that ends with this statement, so the result is held as a
    // record of its own.
    const XmlNode found = ZarnBase::findDescendant(parseXml(xml), tag);
    // An empty foundId stands for "nothing found", which works because each C, c or Dictionary
    // that a row could hit carries a non-empty id.
    if (foundId.isEmpty()) {
        QVERIFY(found.isEmpty());
    } else {
        QCOMPARE(found.tagName, tag);
        QCOMPARE(found.attributes.value("id"), foundId);
    }
}

void TestXmlNode::searchOnEmptyRootFindsNothing()
{
    const XmlNode root = parseXml("<A><B>"); // does not parse
    QVERIFY(root.isEmpty());
    QVERIFY(ZarnBase::findDescendant(root, "B").isEmpty());
    // An empty tag equals the tag name of the empty root, and the result still has to be an empty
    // record.
    QVERIFY(ZarnBase::findDescendant(root, QString()).isEmpty());
}

void TestXmlNode::helpers()
{
    const XmlNode root = parseXml("<A><B><C id=\"empty\"/></B><C id=\"second\">s</C><D><E>e</E></D></A>");
    QCOMPARE(ZarnBase::findSelfOrChild(root, "A").tagName, QStringLiteral("A"));
    // The C inside B comes first in the document but is a grandchild, so the later direct child is
    // the one returned. E is out of reach for the same reason.
    QCOMPARE(ZarnBase::findSelfOrChild(root, "C").attributes.value("id"), QStringLiteral("second"));
    QVERIFY(ZarnBase::findSelfOrChild(root, "E").isEmpty());
    // D has no text of its own; the "e" comes from the E below it, as text() covers the whole
    // subtree.
    QCOMPARE(ZarnBase::childText(root, "D"), QStringLiteral("e"));
    QCOMPARE(ZarnBase::descendantText(root, "E"), QStringLiteral("e"));
    // Pre-order search without a text test finds the empty C that findDescendant passes over.
    QCOMPARE(ZarnBase::findFirstByTag(root, "C").attributes.value("id"), QStringLiteral("empty"));
    QCOMPARE(ZarnBase::recordAtPath(root, {"A", "D", "E"}).text(), QStringLiteral("e"));
    // A step that is missing in the middle of the path gives an empty record, not the last one
    // reached.
    QVERIFY(ZarnBase::recordAtPath(root, {"A", "X", "E"}).isEmpty());
    QCOMPARE(ZarnBase::attributeValue({{"k", "v"}}, "k"), QStringLiteral("v"));
    QVERIFY(ZarnBase::attributeValue({{"k", "v"}}, "absent").isEmpty());
}

void TestXmlNode::domHelpers()
{
    QDomDocument document;
    QVERIFY(document.setContent(QByteArray("<Root><B><C id=\"deep\"/></B><C id=\"late\"/><D><E id=\"e\"/></D></Root>")));
    // The search goes down into B before it looks at the later siblings, so the nested C wins over
    // the direct child.
    QCOMPARE(ZarnBase::findDomChild(document.documentElement(), "C").attribute("id"), QStringLiteral("deep"));
    QVERIFY(ZarnBase::findDomChild(document.documentElement(), "Z").isNull());
    // The first name stands for the root and is not compared.
    QCOMPARE(ZarnBase::domElementAtPath(document, {"Whatever", "D", "E"}).attribute("id"), QStringLiteral("e"));
    QVERIFY(ZarnBase::domElementAtPath(document, {"Root", "Z", "E"}).isNull());
    // The element at the path is converted together with what it contains: D arrives with its one
    // child E.
    QCOMPARE(ZarnBase::fromDomDocumentPath(document, {"Root", "D"}).children.size(), 1);
}

void TestXmlNode::fromFileOfMissingOrBrokenFileIsEmpty()
{
    QTemporaryDir dir;
    QVERIFY(ZarnBase::fromFile(dir.filePath("missing.xml")).isEmpty());
    QVERIFY(ModelTest::writeFile(dir.filePath("broken.xml"), "<A><B>"));
    QVERIFY(ZarnBase::fromFile(dir.filePath("broken.xml")).isEmpty());
    QVERIFY(ModelTest::writeFile(dir.filePath("good.xml"), "<A><B>x</B></A>"));
    QCOMPARE(ZarnBase::fromFile(dir.filePath("good.xml")).children.at(0).text(), QStringLiteral("x"));
}

void TestXmlNode::deepDocumentsAreRefused_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("refused");
    // The limit is inclusive: 64 levels, counting A, are accepted and 65 are refused.
    QTest::newRow("64 levels") << nested(64) << false;
    QTest::newRow("65 levels") << nested(65) << true;
    QTest::newRow("30000 levels") << nested(30000) << true;
    // These are 10000 elements side by side on level 2. Counting each start without its built-in
    // end would pass the limit of 64 at once.
    QTest::newRow("empty elements add no level") << "<A>" + QByteArray("<N/><N a='1' />").repeated(5000) + "</A>"
                                                 << false;
    // Taking the first "/>" for the end of the tag would make each N look empty and hide its
    // level. The third value also holds a quote of the other kind, which must not end it.
    QTest::newRow("'>' and '/>' inside attribute values, 64 levels")
        << nested(64, "<N a=\"/>\" b='>' c=\"'/>\">") << false;
    QTest::newRow("'>' and '/>' inside attribute values, 65 levels")
        << nested(65, "<N a=\"/>\" b='>' c=\"'/>\">") << true;
    // Each of the three parts holds 100 end tags that are mere text. Counting them would lower the
    // depth by 300 and let the 65 levels through.
    const QByteArray hidden = "<![CDATA[" + QByteArray("</N>").repeated(100) + "]]><!-- " +
                              QByteArray("</N>").repeated(100) + " --><?p " + QByteArray("</N>").repeated(100) + "?>";
    QTest::newRow("end tags in CDATA, comments and instructions hide no level")
        << "<?xml version=\"1.0\" encoding=\"utf-8\"?>" + nested(65, "<N>", hidden) << true;
    QTest::newRow("UTF-16, 64 levels") << utf16(nested(64)) << false;
    QTest::newRow("UTF-16, 65 levels") << utf16(nested(65)) << true;
    // The document has few nested tags in its bytes; the depth appears when the references are
    // expanded. Without that, the row of 70 levels would pass.
    QTest::newRow("entities, 60 levels") << entityChain(60) << false;
    QTest::newRow("entities, 70 levels") << entityChain(70) << true;
}

void TestXmlNode::deepDocumentsAreRefused()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, refused);
    // The expected warning has to be announced before the call that causes it, and the test fails
    // if it does not come. The name in it is the second argument of fromText.
    if (refused)
        QTest::ignoreMessage(QtWarningMsg, "device description refused, elements nested deeper than 64 levels: \"deep\"");
    const XmlNode root = ZarnBase::fromText(text, QStringLiteral("deep"));
    QCOMPARE(root.tagName, refused ? QString() : QStringLiteral("A"));
    QCOMPARE(root.isEmpty(), refused);
}

// The macro needs just the class declaration, so textIsKeptOnce and its rows can be defined below
// it. The moc file is included because the Q_OBJECT class lives in this source file.
QTEST_GUILESS_MAIN(TestXmlNode)
#include "tst_xmlnode.moc"

void TestXmlNode::textIsKeptOnce_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("deepestText");

    // With a copy of the text in each of the 62 levels, this row would hold about 124 MiB at two
    // bytes per character; the bound in the test comes to about 3 MiB. All rows stay within 64
    // levels, so none is refused.
    const QByteArray bottom(1024 * 1024, 'b');
    QTest::newRow("62 levels, a letter in each and 1 MiB at the bottom")
        << "<A>" + QByteArray("<N>x").repeated(61) + bottom + QByteArray("</N>").repeated(61) + "</A>"
        << QString::fromLatin1("x" + bottom);
    // Here each level adds text of its own. Copies per element would grow with the square of the
    // depth: 1 + 2 + ... + 61 = 1891 pieces of 16 KiB for the N elements.
    const QByteArray level(16 * 1024, 'l');
    QTest::newRow("62 levels of 16 KiB each")
        << "<A>" + ("<N>" + level).repeated(61) + "z" + QByteArray("</N>").repeated(61) + "</A>"
        << QString::fromLatin1(level + 'z');
    QTest::newRow("4000 siblings of 256 bytes")
        << "<A>" + ("<N>" + QByteArray(256, 's') + "</N>").repeated(4000) + "<N>last</N></A>" << QStringLiteral("last");
}

// A document's text is held once, however deep the elements that hold it; the text of every
// element still reads as all the text below it.
void TestXmlNode::textIsKeptOnce()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, deepestText);

    // Both readings are taken before the QDomDocument below exists, as its memory would otherwise
    // count as held by the records.
    const qint64 before = heapInUse();
    const XmlNode root = parseXml(text);
    const qint64 held = heapInUse() - before;

    QDomDocument document;
    QVERIFY(document.setContent(text));
    QCOMPARE(root.text(), document.documentElement().text());
    // Following the last child leads to the innermost N in the nested rows and to the element with
    // "last" in the row of siblings.
    XmlNode last = root;
    while (!last.children.isEmpty())
        last = last.children.constLast();
    QCOMPARE(last.text(), deepestText);

    // The documents are plain ASCII, so characters and bytes can be compared directly; the tags
    // leave some room. This check needs no heap figures and therefore comes before the skip.
    QVERIFY2(root.storedTextLength() <= text.size(), QByteArray::number(root.storedTextLength()));
    if (before < 0)
        QSKIP("the allocator does not report the heap in use");
    // Two bytes per character of text, and a record and its tag for each element.
    const qint64 bound = 3 * qint64(text.size()) + 1024 * qint64(countElements(root));
    // For the row of siblings the bound is 3 * 1052018 + 1024 * 4002, about 7.25 million bytes.
    QVERIFY2(held <= bound, QByteArray::number(held) + " bytes held for a text of " + QByteArray::number(text.size()));
}
