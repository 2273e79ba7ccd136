/*
 * Runs the description import dialog against a data root rebuilt for each test. Set-up writes one
 * library named Base into Xml, reloads the process-wide loader and installs a Notifier that
 * records message boxes and choosers and plays back queued answers. The tests then write source
 * files under in/, press import or emit a click on a library's image column, and compare the files
 * on disk, the loaded libraries and the recorded messages. The Dialog helper connects the import
 * signal to the loader, so a successful import changes the loaded libraries.
 */
#include "ToolsFixture.h"

#include "model/XmlDecoding.h"
#include "tools/xmlimport/XMLConfig.h"

#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTreeWidget>
#include <QtTest>

#include <csignal>
#include <sys/resource.h>

using namespace ToolsTest;

// Description import: the file lands in ./Xml only when it is safe and whole, pictures go only
// into the library's own picture folder, and every failure is said.
namespace {

// Builds a description with one module and one item, enough to be accepted and loaded. The default
// picture folder matches the SVG/Pics paths used by the picture tests.
QByteArray library(const QString &manufacturer, const QString &imageDir = QStringLiteral("Pics"))
{
    Module m;
    m.items = {item(QStringLiteral("站号"), QStringLiteral("sid"), QStringLiteral("Label"))};
    return description(manufacturer, imageDir, {m});
}

struct Dialog
{
    Dialog()
    {
        // Both objects live in the test's thread, so the slot runs inside the click and the
        // libraries can be checked as soon as import returns.
        QObject::connect(&dialog, &XMLConfig::sigLoadXML, DeviceXmlLodaing::instance(),
                         &DeviceXmlLodaing::onLoadXmlFile);
        dialog.loadLibraryTree();
        dialog.show();
    }
    // Fills the path field directly and presses the import button, so no chooser is involved.
    void import(const QString &path)
    {
        dialog.findChild<QLineEdit *>(QStringLiteral("lineEdit"))->setText(path);
        dialog.findChild<QPushButton *>(QStringLiteral("pushButton_2"))->click();
    }
    QTreeWidget *tree() { return dialog.findChild<QTreeWidget *>(QStringLiteral("treeWidget")); }
    // Finds a library by the text of its first column; the result is null if there is none of that
    // name.
    QTreeWidgetItem *libraryItem(const QString &manufacturer)
    {
        for (int i = 0; i < tree()->topLevelItemCount(); ++i)
            if (tree()->topLevelItem(i)->text(0) == manufacturer)
                return tree()->topLevelItem(i);
        return nullptr;
    }
    XMLConfig dialog;
    // Has to stay below dialog: members are built in declaration order and the spy needs the
    // finished dialog.
    QSignalSpy reloads{&dialog, &XMLConfig::sigLoadXML};
};

// Names come in the loader's order, Base before Imported, which is the reverse of what the tree
// shows.
QStringList manufacturers()
{
    QStringList names;
    for (const auto &l : DeviceXmlLodaing::instance()->libraries())
        names << l.manufacturer;
    return names;
}

} // namespace

class tst_XMLConfig : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void targetNames_data();
    void targetNames();
    void chooserFillsPath();
    void importReloadsLibrary();
    void refusals_data();
    void refusals();
    void scrambledFormIsAccepted();
    void replacingAsksFirst();
    void failedWriteKeepsOldFile();
    void treeListsLibrariesNewestFirst();
    void picturesCopied();
    void pictureFailuresAreCounted();
    void sameFileByOtherPathIsNotLost();
    void unsafePictureFolderRefused_data();
    void unsafePictureFolderRefused();
    void onlyTheImageColumnOfALibraryReacts();

private:
    // The data root and the notifier are replaced for each test, so files, queued answers and
    // recorded calls do not carry over.
    std::unique_ptr<DataRoot> root;
    std::unique_ptr<Notifier> notes;
};

void tst_XMLConfig::init()
{
    root = std::make_unique<DataRoot>();
    notes = std::make_unique<Notifier>();
    // The file has to be in place before the reload, which replaces the libraries left in the
    // singleton by the previous test.
    QVERIFY(writeFile(root->path("Xml/base.xml"), library("Base")));
    root->reload();
    QCOMPARE(manufacturers(), QStringList{"Base"});
}

void tst_XMLConfig::cleanup()
{
    // The notifier goes first, in reverse order of creation.
    notes.reset();
    root.reset();
}

void tst_XMLConfig::targetNames_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("base");
    // The folder is dropped and the name is cut at its first dot, so io.module.b.xml gives io.
    QTest::newRow("first dot") << "/some/where/io.module.b.xml" << "io";
    QTest::newRow("no dot") << "/a/abc" << "abc";
    // Nothing stands before the first dot, so the base name is empty; the import refuses such a
    // file.
    QTest::newRow("hidden") << "/a/.something.xml" << "";
    QTest::newRow("parent") << "/a/b/.." << "";
    // A backslash does not separate folders here. The whole text is one name, and cutting at its
    // first dot leaves a backslash at the end, which the import then refuses.
    QTest::newRow("backslashes stay in the name") << "a\\..\\..\\b.xml" << "a\\";
}

void tst_XMLConfig::targetNames()
{
    QFETCH(QString, path);
    // QTEST compares the result with the column named base in the current data row.
    QTEST(XMLConfig::targetBaseName(path), "base");
}

void tst_XMLConfig::chooserFillsPath()
{
    Dialog d;
    auto *path = d.dialog.findChild<QLineEdit *>(QStringLiteral("lineEdit"));
    auto *open = d.dialog.findChild<QPushButton *>(QStringLiteral("pushButton"));
    // One answer is queued for two clicks. The second click finds the queue empty, which acts as a
    // cancel and must not wipe the path.
    notes->fileAnswers.enqueue(root->path("in/a.xml"));
    open->click();
    QCOMPARE(path->text(), root->path("in/a.xml")); // a local path as it is, not a URL's
    open->click(); // cancelled
    QCOMPARE(path->text(), root->path("in/a.xml"));
    QCOMPARE(notes->calls.first().title, QStringLiteral("Config file"));
    QCOMPARE(d.dialog.windowTitle(), QStringLiteral("导入XML配置"));
    QCOMPARE(d.dialog.windowModality(), Qt::ApplicationModal);
}

void tst_XMLConfig::importReloadsLibrary()
{
    const QByteArray content = library("Imported");
    QVERIFY(writeFile(root->path("in/io.module.b.xml"), content));
    Dialog d;
    d.import(root->path("in/io.module.b.xml"));
    QCOMPARE(d.reloads.count(), 1);
    // The file is stored byte for byte under the shortened name: io.module.b.xml becomes io.xml.
    QCOMPARE(readFile(root->path("Xml/io.xml")), content);
    QCOMPARE(manufacturers(), (QStringList{"Base", "Imported"}));
    QCOMPARE(notes->texts("box"), QStringList{"导入XML文件成功！"});
    // A success reads as one: an information box, not a warning.
    QCOMPARE(notes->boxIcons, QList<QMessageBox::Icon>{QMessageBox::Information});
    QCOMPARE(notes->calls.last().title, QStringLiteral("提示"));
    // A successful import closes the dialog, while a refusal leaves it open.
    QVERIFY(!d.dialog.isVisible());
    // Only the description itself is left behind, no temporary file.
    QCOMPARE(QDir(root->path("Xml")).entryList(QDir::Files), (QStringList{"base.xml", "io.xml"}));
}

void tst_XMLConfig::refusals_data()
{
    QTest::addColumn<QString>("name"); // empty: nothing chosen
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<qint64>("size"); // > 0: a file of that size
    QTest::addColumn<QString>("message");
    const QByteArray good = library("Other");
    QTest::newRow("nothing chosen") << "" << good << qint64(0) << "请先选择要导入的XML文件。";
    QTest::newRow("empty name") << ".hidden.xml" << good << qint64(0) << "文件名为空，无法导入。";
    // Linux allows a backslash or a tab in a file name, so these source files can really be
    // created and the refusal comes from the dialog.
    QTest::newRow("separator") << "a\\b.xml" << good << qint64(0) << "文件名包含路径分隔符或控制字符，无法导入。";
    QTest::newRow("control character") << "a\tb.xml" << good << qint64(0)
                                       << "文件名包含路径分隔符或控制字符，无法导入。";
    // One byte above the limit, the smallest size that must be refused. The name is acceptable, so
    // size is what decides.
    QTest::newRow("too large") << "big.xml" << good << XMLConfig::MaxImportBytes + 1 << "文件超过 16 MiB，未导入。";
    QTest::newRow("not xml") << "text.xml" << QByteArray("hello") << qint64(0)
                             << "文件不是有效的设备描述文件，未导入。";
    QTest::newRow("xml of something else") << "other.xml" << QByteArray("<a><b/></a>") << qint64(0)
                                           << "文件不是有效的设备描述文件，未导入。";
    // Size -1 means the file is not created. The empty message tells the test to compare just the
    // start of the text, since the rest gives the reason for the failure.
    QTest::newRow("missing file") << "missing.xml" << QByteArray() << qint64(-1) << "";
}

void tst_XMLConfig::refusals()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(qint64, size);
    QFETCH(QString, message);
    const QString path = name.isEmpty() ? QString() : root->path("in/" + name);
    if (!name.isEmpty() && size >= 0) {
        QVERIFY(writeFile(path, content));
        if (size > 0) {
            QFile file(path);
            // Resizing extends the file to just over 16 MiB without writing that much data from
            // the test.
            QVERIFY(file.resize(size));
        }
    }
    Dialog d;
    d.import(path);
    QCOMPARE(d.reloads.count(), 0);
    // Besides showing one message, a refusal must leave the Xml folder as it was, with neither a
    // new description nor a temporary file.
    QCOMPARE(QDir(root->path("Xml")).entryList(QDir::Files), QStringList{"base.xml"});
    const QStringList shown = notes->texts("box");
    QCOMPARE(shown.size(), 1);
    if (message.isEmpty())
        QVERIFY2(shown.first().startsWith("无法打开文件："), qPrintable(shown.first()));
    else
        QCOMPARE(shown.first(), message);
    // The dialog stays open so that another file can be chosen.
    QVERIFY(d.dialog.isVisible());
}

void tst_XMLConfig::scrambledFormIsAccepted()
{
    QByteArray content = library("Scrambled");
    // The body is transformed first and the marker is put in front of it unchanged, so the marker
    // can still be recognised.
    XmlDecoding::transform(content);
    content.prepend(XmlDecoding::marker());
    QVERIFY(writeFile(root->path("in/s.xml"), content));
    Dialog d;
    d.import(root->path("in/s.xml"));
    QCOMPARE(d.reloads.count(), 1);
    // The file is stored in its scrambled form, not decoded on import; the loader decodes it when
    // it reads the library.
    QCOMPARE(readFile(root->path("Xml/s.xml")), content);
    QVERIFY(manufacturers().contains("Scrambled"));
}

void tst_XMLConfig::replacingAsksFirst()
{
    const QByteArray old = library("Old");
    QVERIFY(writeFile(root->path("Xml/io.xml"), old));
    QVERIFY(writeFile(root->path("in/io.b.xml"), library("New")));
    Dialog d;
    // io.b.xml is shortened to io.xml, which already exists, so the import has to ask. The answer
    // is queued before the click because the question is asked inside it.
    notes->questionAnswers.enqueue(QMessageBox::No);
    d.import(root->path("in/io.b.xml"));
    QCOMPARE(notes->texts("question"), QStringList{"已存在描述文件 io.xml，是否替换？"});
    QCOMPARE(d.reloads.count(), 0);
    QCOMPARE(readFile(root->path("Xml/io.xml")), old);

    // The refused import left the dialog open, so the same import can be repeated with the other
    // answer.
    notes->questionAnswers.enqueue(QMessageBox::Yes);
    d.import(root->path("in/io.b.xml"));
    QCOMPARE(d.reloads.count(), 1);
    QCOMPARE(readFile(root->path("Xml/io.xml")), library("New"));

    // The description chosen from ./Xml itself is rewritten without a question.
    notes->clear();
    // The successful import closed the dialog, so it is shown again before the next one.
    d.dialog.show();
    d.import(root->path("Xml/io.xml"));
    QCOMPARE(notes->texts("question"), QStringList());
    // The spy counts over the whole test: one reload from the confirmed replacement and one from
    // this import.
    QCOMPARE(d.reloads.count(), 2);
}

void tst_XMLConfig::failedWriteKeepsOldFile()
{
    const QByteArray old = library("Old");
    QVERIFY(writeFile(root->path("Xml/io.xml"), old));
    QByteArray big = library("Big");
    // The filler is 300 x 1024 = 307200 bytes inside an XML comment, so the description stays
    // valid and well below the import limit. It passes the checks and fails during writing.
    big.insert(big.indexOf("<VozaVud"), "<!--" + QByteArray(300 * 1024, 'x') + "-->\n");
    QVERIFY(writeFile(root->path("in/io.xml"), big));
    Dialog d;
    notes->questionAnswers.enqueue(QMessageBox::Yes);
    // The file size limit makes the write fail even for a user the permissions would not stop.
    rlimit saved{};
    QVERIFY(getrlimit(RLIMIT_FSIZE, &saved) == 0);
    rlimit small = saved;
    // 64 x 1024 = 65536 bytes, less than the description needs. Just the soft limit is lowered;
    // the hard one stays, so the old value can be set again without privileges.
    small.rlim_cur = 64 * 1024;
    // Exceeding the limit raises SIGXFSZ, which ends the process by default. Ignoring it first
    // turns the oversized write into an ordinary error the dialog can report.
    auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    QVERIFY(setrlimit(RLIMIT_FSIZE, &small) == 0);
    d.import(root->path("in/io.xml"));
    // Limit and handler are restored before the comparisons, because a failed one returns from the
    // test and would leave both in force for the tests that follow.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);

    QCOMPARE(d.reloads.count(), 0);
    QCOMPARE(readFile(root->path("Xml/io.xml")), old);
    const QStringList shown = notes->texts("box");
    QCOMPARE(shown.size(), 1);
    QVERIFY2(shown.first().startsWith("写入描述文件失败："), qPrintable(shown.first()));
    QVERIFY(d.dialog.isVisible());
    // The partly written data must not remain beside the old description.
    QCOMPARE(QDir(root->path("Xml")).entryList(QDir::Files), (QStringList{"base.xml", "io.xml"}));
}

void tst_XMLConfig::treeListsLibrariesNewestFirst()
{
    Module di;
    di.ident = "#00003102";
    di.type = "DI-A";
    // The other modules start as copies of di, so they differ just in the fields set below.
    Module ai = di;
    ai.ident = "#00003201";
    ai.moduleClass = "AI";
    ai.type = "AI-A";
    Module odd = di;
    odd.ident = "#00003301";
    odd.moduleClass = "XX";
    // The file lists AI, the class XX and then DI. The tree shows DI before AI and has no group
    // for XX, so neither the order nor the number of groups follows the file.
    QVERIFY(writeFile(root->path("Xml/second.xml"), description("Second", "S", {ai, odd, di})));
    root->reload();
    Dialog d;
    QTreeWidget *tree = d.tree();
    QCOMPARE(tree->topLevelItemCount(), 2);
    // Second was loaded after Base and stands above it.
    QCOMPARE(tree->topLevelItem(0)->text(0), QStringLiteral("Second"));
    QCOMPARE(tree->topLevelItem(1)->text(0), QStringLiteral("Base"));
    QTreeWidgetItem *second = tree->topLevelItem(0);
    QCOMPARE(second->text(1), QStringLiteral("Add Image"));
    QCOMPARE(second->text(2), QStringLiteral("S"));
    QCOMPARE(second->childCount(), 2);
    QCOMPARE(second->child(0)->text(0), QStringLiteral("DI"));
    QCOMPARE(second->child(0)->child(0)->text(0), QStringLiteral("DI-A"));
    QCOMPARE(second->child(1)->text(0), QStringLiteral("AI"));
    QCOMPARE(second->child(1)->childCount(), 1);
}

void tst_XMLConfig::picturesCopied()
{
    QVERIFY(writeFile(root->path("in/a.svg"), "<svg>a</svg>"));
    QVERIFY(writeFile(root->path("in/b.svg"), "<svg>b</svg>"));
    // A picture of the same name already exists with other content, so this covers replacing as
    // well as adding. No question is asked for pictures.
    QVERIFY(writeFile(root->path("SVG/Pics/b.svg"), "<svg>old</svg>"));
    Dialog d;
    notes->fileListAnswers.enqueue({root->path("in/a.svg"), root->path("in/b.svg")});
    // Column 1 of a library row is the image column. Emitting the signal stands in for a mouse
    // click.
    emit d.tree()->itemClicked(d.libraryItem("Base"), 1);
    QCOMPARE(readFile(root->path("SVG/Pics/a.svg")), QByteArray("<svg>a</svg>"));
    QCOMPARE(readFile(root->path("SVG/Pics/b.svg")), QByteArray("<svg>b</svg>"));
    QCOMPARE(notes->texts("about"), QStringList{"      图片添加完成！    "});
    QCOMPARE(QDir(root->path("SVG/Pics")).entryList(QDir::Files), (QStringList{"a.svg", "b.svg"}));
}

void tst_XMLConfig::pictureFailuresAreCounted()
{
    QVERIFY(writeFile(root->path("in/a.svg"), "<svg>a</svg>"));
    QVERIFY(writeFile(root->path("SVG/Pics/gone.svg"), "<svg>kept</svg>"));
    Dialog d;
    // in/gone.svg does not exist. The failure is listed by name and does not undo the copy of
    // a.svg.
    notes->fileListAnswers.enqueue({root->path("in/a.svg"), root->path("in/gone.svg")});
    emit d.tree()->itemClicked(d.libraryItem("Base"), 1);
    QCOMPARE(notes->texts("about"), QStringList());
    QCOMPARE(notes->texts("box"), QStringList{"图片添加未全部完成：已复制 1 个，失败 1 个。\ngone.svg"});
    // A failed copy leaves the picture that was there.
    QCOMPARE(readFile(root->path("SVG/Pics/gone.svg")), QByteArray("<svg>kept</svg>"));
    // Called directly with a missing source: it returns false and leaves the target as it was.
    QVERIFY(!XMLConfig::copyFileReplacing(root->path("in/none.svg"), root->path("SVG/Pics/gone.svg"),
                                          root->path("SVG/Pics")));
    QCOMPARE(readFile(root->path("SVG/Pics/gone.svg")), QByteArray("<svg>kept</svg>"));
}

void tst_XMLConfig::sameFileByOtherPathIsNotLost()
{
    QVERIFY(writeFile(root->path("SVG/Pics/p.svg"), "<svg>p</svg>"));
    // link points at the picture folder, so both chosen paths lead to the target file itself.
    // Removing the target before copying would destroy the source with it.
    QVERIFY(QFile::link(root->path("SVG/Pics"), root->path("link")));
    Dialog d;
    notes->fileListAnswers.enqueue({root->path("link/p.svg"), root->path("SVG/Pics/../Pics/p.svg")});
    emit d.tree()->itemClicked(d.libraryItem("Base"), 1);
    QCOMPARE(notes->texts("about"), QStringList{"      图片添加完成！    "});
    QCOMPARE(readFile(root->path("SVG/Pics/p.svg")), QByteArray("<svg>p</svg>"));
}

void tst_XMLConfig::unsafePictureFolderRefused_data()
{
    QTest::addColumn<QString>("imageDir");
    QTest::newRow("parent") << "..";
    QTest::newRow("path") << "../../evil";
    QTest::newRow("empty") << "";
    QTest::newRow("dot") << ".";
}

void tst_XMLConfig::unsafePictureFolderRefused()
{
    QFETCH(QString, imageDir);
    QVERIFY(writeFile(root->path("in/a.svg"), "<svg>a</svg>"));
    Dialog d;
    // The row is added straight to the tree, so the folder name reaches the image column without
    // going through a description file.
    d.dialog.addLibraryItem("Evil", {}, imageDir);
    // An answer is queued although no chooser should open. If one did open, it would deliver a
    // real file and the checks below could notice the copy.
    notes->fileListAnswers.enqueue({root->path("in/a.svg")});
    emit d.tree()->itemClicked(d.libraryItem("Evil"), 1);
    QCOMPARE(notes->texts("box"), QStringList{"该设备库没有有效的图片文件夹，无法添加图片。"});
    QCOMPARE(notes->texts("open"), QStringList()); // no chooser was opened
    // Under SVG, the folder ".." would put the picture in the data root, while an empty name or
    // "." would put it in SVG itself.
    QVERIFY(!QFile::exists(root->path("a.svg")));
    QVERIFY(!QFile::exists(root->path("SVG/a.svg")));
}

void tst_XMLConfig::onlyTheImageColumnOfALibraryReacts()
{
    Dialog d;
    QTreeWidgetItem *base = d.libraryItem("Base");
    emit d.tree()->itemClicked(base, 0);
    // The rows below a library are a module class and then a module; column 1 does nothing on
    // either of them.
    emit d.tree()->itemClicked(base->child(0), 1);
    emit d.tree()->itemClicked(base->child(0)->child(0), 1);
    QCOMPARE(notes->calls.size(), 0);
    // Cancelling the chooser shows nothing.
    emit d.tree()->itemClicked(base, 1);
    // No answer is queued, so the chooser counts as cancelled. It is the single recorded call: no
    // success or failure message follows.
    QCOMPARE(notes->texts("open").size(), 1);
    QCOMPARE(notes->calls.size(), 1);
}

QTEST_MAIN(tst_XMLConfig)
#include "tst_xmlconfig.moc"
