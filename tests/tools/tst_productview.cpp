/*
 * Checks the product tree that ProductView builds from the device library, and the drag settings
 * of its tree widget. The tests write small XML files into the Xml directory of a temporary
 * folder, let the shared DeviceXmlLodaing instance load them, and then call reload() on a view.
 * That order matters, because reload() shows what the loader holds at that moment. The files are
 * removed after each test, but the loader's list outlives the test, so a test that depends on it
 * loads again.
 */
#include "model/DeviceXmlLodaing.h"
#include "tests/model/ModelTestUtil.h"
#include "app/trees/MyTreeWidget.h"
#include "app/trees/ProductView.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// One description file: (ident, class, model text) per module, in the given order.
QByteArray library(const QByteArray &manufacturer, const QList<QList<QByteArray>> &modules)
{
    // The texts are inserted without escaping, so a caller that wants markup characters in a model
    // name passes them as entities, such as &lt; for a less-than sign.
    QByteArray text = "<VozaVud manufacturer=\"" + manufacturer + "\">";
    for (const QList<QByteArray> &m : modules)
        text += "<Module><Type ModuleClass=\"" + m.at(1) + "\" ModuleIdent=\"" + m.at(0) + "\">" + m.at(2) +
                "</Type></Module>";
    return text + "</VozaVud>";
}

QStringList childTexts(const QTreeWidgetItem *item)
{
    QStringList texts;
    for (int i = 0; i < item->childCount(); ++i)
        texts << item->child(i)->text(0);
    return texts;
}

} // namespace

class tst_ProductView : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    void loadLibrary()
    {
        // The loader takes its files from the Xml directory below the working directory, hence the
        // switch to the temporary folder first.
        ModelTest::WorkingDirectory cwd(m_dir.path());
        DeviceXmlLodaing::instance()->onLoadXmlFile();
    }
    void write(const QString &name, const QByteArray &text)
    {
        QVERIFY(ModelTest::writeFile(m_dir.filePath("Xml/" + name), text));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(QDir(m_dir.path()).mkpath("Xml"));
    }
    void cleanup()
    {
        // QtTest runs this after each test function, so the next one starts with an empty Xml
        // directory.
        QDir xml(m_dir.filePath("Xml"));
        for (const QString &f : xml.entryList(QDir::Files))
            xml.remove(f);
    }

    void listsEveryLibraryInLoadOrder()
    {
        // The idents are written in descending order here, 3305 before 3101, so that the expected
        // list shows the sorting within a file.
        write("a.xml", library("A", {{"#00003305", "AI", "VUD-AI4"}, {"#00003101", "DI", "VUD-DI8"}}));
        write("b.xml", library("B", {{"#00003101", "DI", "VUD-DI8"}, {"#00003201", "DO", "VUD-DO8 &lt;b&gt;x"}}));
        write("c.xml", "<not xml");
        loadLibrary();

        ProductView view;
        QCOMPARE(view.objectName(), QStringLiteral("ProductView"));
        view.reload();
        QCOMPARE(view.tree()->topLevelItemCount(), 1);
        QTreeWidgetItem *root = view.tree()->topLevelItem(0);
        QCOMPARE(root->text(0), QStringLiteral("Product Center"));
        QVERIFY(root->isExpanded());
        QVERIFY(!root->icon(0).isNull());
        QCOMPARE(root->sizeHint(0).height(), 35);
        // Library after library, each in ident order; a module of two libraries is listed twice;
        // a file that does not parse adds nothing.
        QCOMPARE(childTexts(root), (QStringList{"VUD-DI8", "VUD-AI4", "VUD-DI8", "VUD-DO8 <b>x"}));
        // The module's details sit in further columns under DecorationRole, as plain strings; code
        // that reads them must ask for that same role.
        const QTreeWidgetItem *ai = root->child(1);
        QCOMPARE(ai->data(ProductView::KindColumn, Qt::DecorationRole).toString(), QStringLiteral("Slave"));
        QCOMPARE(ai->data(ProductView::TypeTextColumn, Qt::DecorationRole).toString(), QStringLiteral("VUD-AI4"));
        QCOMPARE(ai->data(ProductView::IdentColumn, Qt::DecorationRole).toString(), QStringLiteral("#00003305"));
        QCOMPARE(ai->data(ProductView::ClassColumn, Qt::DecorationRole).toString(), QStringLiteral("AI"));
        QCOMPARE(ai->sizeHint(0), QSize(100, 25));
        QVERIFY(!ai->icon(0).isNull());
        QVERIFY(!view.tree()->currentItem());

        // A reload rebuilds from the library's current list, never appending to the old tree.
        QVERIFY(QFile::remove(m_dir.filePath("Xml/b.xml")));
        loadLibrary();
        view.reload();
        QCOMPARE(view.tree()->topLevelItemCount(), 1);
        QCOMPARE(childTexts(view.tree()->topLevelItem(0)), (QStringList{"VUD-DI8", "VUD-AI4"}));

        view.resize(200, 300);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // QPixmap::save() does not create directories, so the path has to exist before the picture
        // is written.
        QDir().mkpath(QStringLiteral(VOZAVUD_RENDER_DIR));
        QVERIFY(view.grab().save(QStringLiteral(VOZAVUD_RENDER_DIR "/ProductView.png")));
    }

    void emptyLibraryGivesTheRootOnly()
    {
        // The directory is empty now, but the loader is shared between tests; loading again
        // replaces the list left by the test before.
        loadLibrary();
        ProductView view;
        view.reload();
        QCOMPARE(view.tree()->topLevelItemCount(), 1);
        QCOMPARE(view.tree()->topLevelItem(0)->childCount(), 0);
        QVERIFY(view.tree()->topLevelItem(0)->isExpanded());
    }

    void treeSettings()
    {
        ProductView view;
        MyTreeWidget *tree = view.tree();
        QCOMPARE(tree->objectName(), QStringLiteral("treeWidget"));
        QVERIFY(tree->isHeaderHidden());
        QVERIFY(!tree->expandsOnDoubleClick());
        QCOMPARE(tree->selectionMode(), QAbstractItemView::SingleSelection);
        // Qt's own item dragging is off; isDragDistance(), checked below, tells a press from a
        // drag instead.
        QCOMPARE(tree->dragDropMode(), QAbstractItemView::NoDragDrop);
        QVERIFY(!view.acceptDrops());
        QCOMPARE(tree->iconSize(), QSize(20, 20));
    }

    void dragDistance()
    {
        const int d = QApplication::startDragDistance();
        // The limit is exclusive and works in both directions. With d = 10, a move of 10 pixels
        // along one axis is no drag yet, while one more pixel along the other axis makes it one.
        QVERIFY(!MyTreeWidget::isDragDistance(QPoint(10, 10), QPoint(10 + d, 10)));
        QVERIFY(MyTreeWidget::isDragDistance(QPoint(10, 10), QPoint(10 + d, 11)));
        QVERIFY(!MyTreeWidget::isDragDistance(QPoint(10, 10), QPoint(10, 10 - d)));
        QVERIFY(MyTreeWidget::isDragDistance(QPoint(10, 10), QPoint(9, 10 - d)));
    }
};

QTEST_MAIN(tst_ProductView)
#include "tst_productview.moc"
