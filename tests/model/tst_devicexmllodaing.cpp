/*
 * Runs the device XML loader against real files in a temporary folder and checks the libraries,
 * signals and warnings that come out. A typical test writes files under Xml, makes the temporary
 * folder the working directory, calls onLoadXmlFile() and then reads the library list, because the
 * loader looks for ./Xml relative to the process. The loader is a single shared instance, so its
 * list carries over from one test to the next until a load replaces it. Signal spies and expected
 * warnings have to be set up before the load that triggers them.
 */
#include "ModelTestUtil.h"
#include "model/DeviceXmlLodaing.h"
#include "model/XmlDecoding.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>
#include <atomic>
#include <unistd.h>

using ModelTest::WorkingDirectory;
using ModelTest::libraryText;
using ModelTest::writeFile;
using ZarnBaseXML::DeviceLibrary;
using ZarnBaseXML::ModulePtr;

namespace {

// Numbers the modules from "#0", so library("x", 3) holds "#0", "#1" and "#2". The type text of
// each module repeats the manufacturer, which lets a test notice a module that ended up under the
// wrong library.
QByteArray library(const QByteArray &manufacturer, int modules)
{
    QByteArray text = "<VozaVud manufacturer=\"" + manufacturer + "\">";
    for (int i = 0; i < modules; ++i)
        text += "<Module><Type ModuleClass=\"DI\" ModuleIdent=\"#" + QByteArray::number(i) + "\">" + manufacturer +
                "</Type></Module>";
    return text + "</VozaVud>";
}

// Keeps the order of the list, so one comparison checks both which libraries loaded and in which
// sequence.
QStringList manufacturers(const QList<DeviceLibrary> &libraries)
{
    QStringList names;
    for (const DeviceLibrary &l : libraries)
        names << l.manufacturer;
    return names;
}

// The path is the second argument of oLoadFileFinish; the first is the result code. Paths appear
// in the order in which the files were finished.
QStringList loadedFiles(const QSignalSpy &spy)
{
    QStringList names;
    for (const QVariantList &args : spy)
        names << args.at(1).toString();
    return names;
}

} // namespace

class TestDeviceXmlLodaing : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void filesLoadInNameOrderWithoutRegardToCase();
    void reloadingReplacesTheList();
    void missingOrEmptyFolderGivesNoLibraries();
    void unreadableFilesAreSkipped();
    void loadFileResults();
    void loadSignalRunsTheLoad();
    void scrambledAndPlainFilesLoadAlike();
    void malformedFiles_data();
    void malformedFiles();
    void moduleRecordsOutliveReloads();
    void deepNestingIsRefusedBeforeTheTreeIsBuilt_data();
    void deepNestingIsRefusedBeforeTheTreeIsBuilt();
    void craftedModuleIsRefusedAndTheRestLoads();
    void oversizedFileIsRefused();
    void readersInOtherThreadsSeeWholeLists();

private:
    // Lives as long as the test object, so files from one test would still be there for the next
    // if init() did not clear them.
    QTemporaryDir dir;
    // The same instance serves all tests. A test that needs a known list must call onLoadXmlFile()
    // first, since loadFile() only adds to whatever is there.
    DeviceXmlLodaing *loader = DeviceXmlLodaing::instance();
};

// Qt Test calls this before each test function and before each data row, so every row of
// malformedFiles starts from an empty Xml folder.
void TestDeviceXmlLodaing::init()
{
    QDir(dir.filePath("Xml")).removeRecursively();
    // mkdir() fails when the folder already exists, so this also catches a removal that left
    // something behind. A failure here keeps the test function from running.
    QVERIFY(QDir(dir.path()).mkdir("Xml"));
}

void TestDeviceXmlLodaing::filesLoadInNameOrderWithoutRegardToCase()
{
    // Written before A.xml, so the expected order cannot come from the order of creation.
    QVERIFY(writeFile(dir.filePath("Xml/b.xml"), library("b", 1)));
    QVERIFY(writeFile(dir.filePath("Xml/A.xml"), library("A", 1)));
    QVERIFY(writeFile(dir.filePath("Xml/c.XML"), library("c", 1)));
    // Loads as well, which shows that files are not chosen by extension.
    QVERIFY(writeFile(dir.filePath("Xml/d-no-extension"), library("d", 1)));
    // Must be missing from the results: dot files are left out of the listing.
    QVERIFY(writeFile(dir.filePath("Xml/.hidden.xml"), library("hidden", 1)));
    // A folder with a matching name is neither opened as a file nor searched, so inner.xml must
    // not show up either.
    QVERIFY(QDir(dir.filePath("Xml")).mkdir("a-folder.xml"));
    QVERIFY(writeFile(dir.filePath("Xml/a-folder.xml/inner.xml"), library("inner", 1)));
    QVERIFY(writeFile(dir.filePath("Xml/readonly.xml"), library("readonly", 1)));
    // Loading may ask for no more than read access; opening the file for writing as well would
    // fail here.
    QVERIFY(QFile::setPermissions(dir.filePath("Xml/readonly.xml"), QFileDevice::ReadOwner));

    WorkingDirectory cwd(dir.path());
    QSignalSpy finished(loader, &DeviceXmlLodaing::oLoadFileFinish);
    loader->onLoadXmlFile();
    // The signal carries the path as the loader built it, relative to the working directory and
    // starting with ./Xml/, not an absolute one.
    QCOMPARE(loadedFiles(finished), (QStringList{"./Xml/A.xml", "./Xml/b.xml", "./Xml/c.XML", "./Xml/d-no-extension",
                                                 "./Xml/readonly.xml"}));
    for (const QVariantList &args : finished) {
        QCOMPARE(args.at(0).value<DeviceXmlLodaing::ResultType>(), DeviceXmlLodaing::RESULT_LOADED);
        QCOMPARE(args.at(2).toInt(), 1);
    }
    QCOMPARE(manufacturers(loader->libraries()), (QStringList{"A", "b", "c", "d", "readonly"}));
}

void TestDeviceXmlLodaing::reloadingReplacesTheList()
{
    QVERIFY(writeFile(dir.filePath("Xml/one.xml"), library("one", 2)));
    QVERIFY(writeFile(dir.filePath("Xml/two.xml"), "<Unrelated><Thing>1</Thing></Unrelated>"));
    WorkingDirectory cwd(dir.path());
    loader->onLoadXmlFile();
    // The second load must start from an empty list. If it appended, the two files would give four
    // libraries instead of two.
    loader->onLoadXmlFile();
    const QList<DeviceLibrary> libraries = loader->librariesSnapshot();
    QCOMPARE(libraries.size(), 2);
    QCOMPARE(libraries.at(0).modules.size(), 2);
    // An unrelated document still counts as a loaded library, without modules.
    QVERIFY(libraries.at(1).manufacturer.isEmpty());
    QVERIFY(libraries.at(1).modules.isEmpty());

    // A file that has gone takes its library with it at the next load, leaving only the unrelated
    // document.
    QVERIFY(QFile::remove(dir.filePath("Xml/one.xml")));
    loader->onLoadXmlFile();
    QCOMPARE(loader->libraries().size(), 1);
}

void TestDeviceXmlLodaing::missingOrEmptyFolderGivesNoLibraries()
{
    QVERIFY(writeFile(dir.filePath("Xml/one.xml"), library("one", 1)));
    WorkingDirectory cwd(dir.path());
    // Fills the list first, so that the empty results below prove it was cleared and not merely
    // never filled.
    loader->onLoadXmlFile();
    QCOMPARE(loader->libraries().size(), 1);
    QVERIFY(QFile::remove(dir.filePath("Xml/one.xml")));
    loader->onLoadXmlFile();
    QVERIFY(loader->libraries().isEmpty());
    // An absent folder is a separate case from an empty one, and both must end in an empty list.
    QVERIFY(QDir(dir.filePath("Xml")).removeRecursively());
    loader->onLoadXmlFile();
    QVERIFY(loader->libraries().isEmpty());
}

void TestDeviceXmlLodaing::unreadableFilesAreSkipped()
{
    // Permission bits do not stop root, so b.xml would load and the expected failure would not
    // occur.
    if (::geteuid() == 0)
        QSKIP("root reads files without read permission");
    QVERIFY(writeFile(dir.filePath("Xml/a.xml"), library("a", 1)));
    QVERIFY(writeFile(dir.filePath("Xml/b.xml"), library("b", 1)));
    QVERIFY(writeFile(dir.filePath("Xml/c.xml"), library("c", 1)));
    QVERIFY(QFile::setPermissions(dir.filePath("Xml/b.xml"), QFileDevice::WriteOwner));
    WorkingDirectory cwd(dir.path());
    QSignalSpy finished(loader, &DeviceXmlLodaing::oLoadFileFinish);
    loader->onLoadXmlFile();
    // The failed file is reported too, so there are three signals for two libraries. Files load in
    // name order, which puts b.xml at position 1.
    QCOMPARE(finished.size(), 3);
    QCOMPARE(finished.at(1).at(0).value<DeviceXmlLodaing::ResultType>(), DeviceXmlLodaing::RESULT_OPEN_FAILED);
    QCOMPARE(manufacturers(loader->libraries()), (QStringList{"a", "c"}));
}

void TestDeviceXmlLodaing::loadFileResults()
{
    QVERIFY(writeFile(dir.filePath("Xml/one.xml"), library("one", 1)));
    WorkingDirectory cwd(dir.path());
    loader->onLoadXmlFile();
    // Created after the first load, so it records just the four loadFile() calls below, one signal
    // per call.
    QSignalSpy finished(loader, &DeviceXmlLodaing::oLoadFileFinish);

    QVERIFY(!loader->loadFile(QString()));
    QVERIFY(!loader->loadFile(dir.filePath("Xml/missing.xml")));
    // A folder exists but cannot be opened as a file, so it ends in the same result as a missing
    // path.
    QVERIFY(!loader->loadFile(dir.filePath("Xml")));
    QCOMPARE(loader->libraries().size(), 1);
    // loadFile() appends without looking for duplicates: one.xml is already in the list, and
    // loading it again raises the count from 1 to 2. The three failures before it left the count
    // at 1.
    QVERIFY(loader->loadFile(dir.filePath("Xml/one.xml")));
    QCOMPARE(loader->libraries().size(), 2);

    QCOMPARE(finished.size(), 4);
    QCOMPARE(finished.at(0).at(0).value<DeviceXmlLodaing::ResultType>(), DeviceXmlLodaing::RESULT_EMPTY_PATH);
    QCOMPARE(finished.at(1).at(0).value<DeviceXmlLodaing::ResultType>(), DeviceXmlLodaing::RESULT_OPEN_FAILED);
    QCOMPARE(finished.at(1).at(1).toString(), dir.filePath("Xml/missing.xml"));
    QCOMPARE(finished.at(2).at(0).value<DeviceXmlLodaing::ResultType>(), DeviceXmlLodaing::RESULT_OPEN_FAILED);
    QCOMPARE(finished.at(3).at(0).value<DeviceXmlLodaing::ResultType>(), DeviceXmlLodaing::RESULT_LOADED);
}

void TestDeviceXmlLodaing::loadSignalRunsTheLoad()
{
    QVERIFY(writeFile(dir.filePath("Xml/one.xml"), library("one", 1)));
    WorkingDirectory cwd(dir.path());
    // The list is checked straight after the emit with no event loop in between, so the connected
    // load has to run inside the emit. A queued connection would make this test fail.
    emit loader->oLoadXmlFile();
    QCOMPARE(manufacturers(loader->libraries()), QStringList{"one"});
}

void TestDeviceXmlLodaing::scrambledAndPlainFilesLoadAlike()
{
    QVERIFY(writeFile(dir.filePath("Xml/plain.xml"), library("same", 3)));
    QVERIFY(writeFile(dir.filePath("Xml/scrambled.xml"), library("same", 3)));
    XmlDecoding encoder;
    // Rewrites the file in place. Both files held the same text before this step, so differences
    // after loading could only come from the scrambling.
    QVERIFY(encoder.encryptionXml(dir.filePath("Xml/scrambled.xml")));
    WorkingDirectory cwd(dir.path());
    loader->onLoadXmlFile();
    const QList<DeviceLibrary> libraries = loader->libraries();
    QCOMPARE(libraries.size(), 2);
    QCOMPARE(libraries.at(0).modules.keys(), libraries.at(1).modules.keys());
    // Position 1 is the scrambled file, as plain.xml sorts before it. Equal keys alone would not
    // show that the text inside the modules survived.
    QCOMPARE(libraries.at(1).modules.value("#2")->typeText, QStringLiteral("same"));
}

// Each row gives the file content and the manufacturer and module count expected from it. An empty
// manufacturer with 0 modules means that nothing of the document was kept, not that no library was
// added.
void TestDeviceXmlLodaing::malformedFiles_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("manufacturer");
    QTest::addColumn<int>("modules");

    const QByteArray good = library("M", 3);
    QTest::newRow("empty file") << QByteArray() << "" << 0;
    // The manufacturer attribute could be read before the wrong closing tag is reached, yet it
    // must not be kept: a document that breaks off in an error gives nothing at all.
    QTest::newRow("not well-formed") << QByteArray("<VozaVud manufacturer=\"M\"><Module></VozaVud>") << "" << 0;
    QTest::newRow("truncated") << good.left(good.size() * 2 / 3) << "" << 0;
    // Each half is valid alone, but XML allows one root element, so the first half must not be
    // accepted either.
    QTest::newRow("two roots") << good + good << "" << 0;
    // Well-formed XML with familiar attribute and element names; the root element alone decides
    // that it is ignored.
    QTest::newRow("wrong root") << QByteArray("<Library manufacturer=\"M\"><Module/></Library>") << "" << 0;
    // The length is given because the data starts with a zero byte. Without it the constructor
    // would stop there and the row would repeat the empty file.
    QTest::newRow("binary") << QByteArray("\x00\x01\x02\xff\xfe<", 6) << "" << 0;
    QTest::newRow("scrambled garbage") << XmlDecoding::marker() + QByteArray("\x10\x20\x30") << "" << 0;
    // Each entity repeats the one before it ten times: a has 10 characters, b 100, c 1000, and so
    // on up to g with 10,000,000. A few hundred bytes of file would become ten million characters
    // of text, so the document gives an empty library.
    QTest::newRow("entity expansion bomb")
        << QByteArray("<?xml version=\"1.0\"?><!DOCTYPE v [<!ENTITY a \"aaaaaaaaaa\">"
                      "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\"><!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">"
                      "<!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\"><!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\">"
                      "<!ENTITY f \"&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;\"><!ENTITY g \"&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;\">]>"
                      "<VozaVud manufacturer=\"M\"><Module><Name>&g;</Name></Module></VozaVud>")
        << "" << 0;
    // The entity points at a file that really exists, so a parser that fetched it would have text
    // to insert. The module itself still loads; malformedFiles() checks that its type text stays
    // short.
    QTest::newRow("external entity is not fetched")
        << QByteArray("<?xml version=\"1.0\"?><!DOCTYPE v [<!ENTITY x SYSTEM \"" VOZAVUD_SOURCE_DIR
                      "/CMakeLists.txt\">]><VozaVud manufacturer=\"M\"><Module><Type ModuleIdent=\"#1\">&x;</Type>"
                      "</Module></VozaVud>")
        << "M" << 1;
    // Values too large for 32 bits, negative sizes and a default longer than a 64-bit number must
    // not cost the module. BitSize 0 is accepted as well and must still come out as at least 1.
    QTest::newRow("huge and negative numbers")
        << libraryText("ModuleIdent=\"#1\" BitSize=\"0\" InputChannelOffs=\"99999999999\" supportSpeed=\"-128\"",
                       "<TxPdo Sm=\"-7\" startbit=\"99999999999\"><Entry><BitLen>-40</BitLen><Index>70000</Index>"
                       "</Entry></TxPdo><Profile><Dictionary><DataTypes><DataType><Name>DTG</Name><SubItem><Name>p"
                       "</Name><Type>UINT</Type><SubIdx>-99999999999</SubIdx><BitSize>-1</BitSize>"
                       "<BitOffs>99999999999</BitOffs></SubItem></DataType></DataTypes><Objects><Object><Name>G"
                       "</Name><Type>DTG</Type><Info><E><Name>p</Name><Info><DefaultData>FFFFFFFFFFFFFFFFFFFF"
                       "</DefaultData></Info></E></Info></Object></Objects></Dictionary></Profile>")
        << "M" << 1;
    // Type names without a matching item type arrive by three routes: a process data entry, the
    // BaseType of an enumerated type, and a sub item directly. The module must load and items must
    // still be built from it.
    QTest::newRow("unknown data types")
        << libraryText("ModuleIdent=\"#1\"",
                       "<RxPdo><Entry><DataType>REAL</DataType><BitLen>32</BitLen></Entry></RxPdo><Profile>"
                       "<Dictionary><DataTypes><DataType><Name>DTX</Name><BaseType>LREAL</BaseType>"
                       "<EnumInfo><Text>a</Text><Enum>1</Enum></EnumInfo></DataType><DataType><Name>DTG</Name>"
                       "<SubItem><Name>p</Name><Type>DTX</Type></SubItem><SubItem><Name>q</Name><Type>FLOAT</Type>"
                       "</SubItem></DataType></DataTypes><Objects><Object><Name>G</Name><Type>DTG</Type><Info>"
                       "<E><Name>p</Name></E><E><Name>q</Name></E></Info></Object></Objects></Dictionary>"
                       "</Profile>")
        << "M" << 1;
}

void TestDeviceXmlLodaing::malformedFiles()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, manufacturer);
    QFETCH(int, modules);

    QVERIFY(writeFile(dir.filePath("Xml/bad.xml"), content));
    WorkingDirectory cwd(dir.path());
    QSignalSpy finished(loader, &DeviceXmlLodaing::oLoadFileFinish);
    loader->onLoadXmlFile();
    QCOMPARE(finished.size(), 1);
    // The result is RESULT_LOADED for broken content as well. The code tells whether the file
    // could be opened and read; bad content shows only as an empty library.
    QCOMPARE(finished.at(0).at(0).value<DeviceXmlLodaing::ResultType>(), DeviceXmlLodaing::RESULT_LOADED);
    const QList<DeviceLibrary> libraries = loader->libraries();
    QCOMPARE(libraries.size(), 1);
    QCOMPARE(libraries.at(0).manufacturer, manufacturer);
    QCOMPARE(libraries.at(0).modules.size(), modules);

    // Whatever was read must turn into groups and items without harm.
    for (const ModulePtr &module : libraries.at(0).modules) {
        QVERIFY(module->bitSize >= 1);
        QVERIFY(module->typeText.size() < 10000); // no external text pulled in
        // The caller owns the map, the groups and the items, and has to free all three levels.
        // Items go before their group, because deleting a group does not delete its items.
        QMap<QString, ItemsInfo *> *groups = module->dictionary.buildItemGroups();
        for (ItemsInfo *group : *groups) {
            for (ItemInfo *item : group->items) {
                // The returned values are ignored here and in the next calls; what counts is that
                // odd lengths and unknown types do not crash them.
                ZarnBase::valueToText(item->value);
                ZarnBase::valueToInt(item->value);
            }
            group->parseConfigInfo(QByteArray(66, '\xff'), 8, true);
            qDeleteAll(group->items);
            delete group;
        }
        delete groups;
        // The casts give both pointers one type, which a braced list in a range-for needs. Either
        // can be null, hence the check inside the loop.
        for (const auto *pdo : {static_cast<const ZarnBaseXML::ProcessData *>(module->txPdo.data()),
                                static_cast<const ZarnBaseXML::ProcessData *>(module->rxPdo.data())}) {
            if (!pdo)
                continue;
            for (const ZarnBaseXML::PdoEntry &entry : pdo->entries) {
                QScopedPointer<ItemInfo> item(entry.makeItem(PARAM_OTHER));
                // An entry describes a value but holds none, so a new item has no bytes. That
                // reads as "FALSE" for a boolean and as empty text for other types.
                QCOMPARE(ZarnBase::valueToText(item->value), item->dataType == ITEM_BOOL ? QString("FALSE") : QString());
            }
        }
    }
}

void TestDeviceXmlLodaing::moduleRecordsOutliveReloads()
{
    QVERIFY(writeFile(dir.filePath("Xml/one.xml"), library("one", 2)));
    WorkingDirectory cwd(dir.path());
    loader->onLoadXmlFile();
    const QList<DeviceLibrary> before = loader->librariesSnapshot();
    // Shares the module record with the list, so the pointer has to remain valid after the loader
    // has dropped its own reference.
    const ModulePtr kept = before.at(0).findModule("#1");
    QVERIFY(kept);

    QVERIFY(writeFile(dir.filePath("Xml/one.xml"), library("changed", 5)));
    loader->onLoadXmlFile();
    QCOMPARE(loader->libraries().at(0).modules.size(), 5);
    // Copies taken earlier keep what they had.
    QCOMPARE(before.at(0).manufacturer, QStringLiteral("one"));
    QCOMPARE(before.at(0).modules.size(), 2);
    // With the file gone, the loader's current list no longer holds any module, and the record has
    // to live on through the copies held here.
    QVERIFY(QFile::remove(dir.filePath("Xml/one.xml")));
    loader->onLoadXmlFile();
    QCOMPARE(kept->typeText, QStringLiteral("one"));
    QCOMPARE(kept->moduleClass, QStringLiteral("DI"));
}

void TestDeviceXmlLodaing::readersInOtherThreadsSeeWholeLists()
{
    // Two folder states, 2 libraries of 20 modules and 3 of 20, swapped between reloads.
    QVERIFY(writeFile(dir.filePath("Xml/a.xml"), library("a", 20)));
    QVERIFY(writeFile(dir.filePath("Xml/b.xml"), library("b", 20)));
    WorkingDirectory cwd(dir.path());
    loader->onLoadXmlFile();

    // The reader threads capture these by reference, so they must be finished before this function
    // returns.
    std::atomic<bool> stop{false};
    std::atomic<int> snapshots{0};
    std::atomic<int> broken{0};
    QList<QThread *> readers;
    for (int t = 0; t < 4; ++t) {
        readers << QThread::create([&] {
            while (!stop.load()) {
                const QList<DeviceLibrary> libraries = DeviceXmlLodaing::instance()->librariesSnapshot();
                // a.xml and b.xml are always present and c.xml comes and goes, so 2 or 3 are the
                // only sizes of a complete list. A list caught during a reload could show 0 or 1.
                bool whole = libraries.size() == 2 || libraries.size() == 3;
                for (const DeviceLibrary &l : libraries) {
                    whole = whole && l.modules.size() == 20;
                    for (const ModulePtr &m : l.modules)
                        whole = whole && m->typeText == l.manufacturer;
                }
                // Readers only count what they find; the comparison happens in the main thread
                // once they have ended.
                if (!whole)
                    ++broken;
                ++snapshots;
            }
        });
        readers.last()->start();
    }
    for (int i = 0; i < 40; ++i) {
        // Odd rounds write c.xml and give 3 libraries, even rounds remove it and give 2. In round
        // 0 there is nothing to remove, so the result of remove() is not checked.
        if (i % 2)
            QVERIFY(writeFile(dir.filePath("Xml/c.xml"), library("c", 20)));
        else
            QFile::remove(dir.filePath("Xml/c.xml"));
        loader->onLoadXmlFile();
    }
    // Zero broken lists would mean little if the readers had hardly run, so this waits until more
    // than 100 snapshots were examined.
    QTRY_VERIFY(snapshots.load() > 100);
    // Has to come before the waits, since the reader loops end only when they see this flag.
    stop = true;
    for (QThread *reader : readers) {
        // A QThread must not be deleted while it is still running, so each one is waited for
        // first.
        QVERIFY(reader->wait(10000));
        delete reader;
    }
    QCOMPARE(broken.load(), 0);
}

// Elements nested by the tens of thousands would overflow the stack of the tree parser and of
// the record builder, and cost time and memory quadratic in the depth; they are refused by a
// streaming pass first. The other files of the folder still load.
void TestDeviceXmlLodaing::deepNestingIsRefusedBeforeTheTreeIsBuilt_data()
{
    QTest::addColumn<int>("depth");
    QTest::addColumn<bool>("refused");
    // 64 and 65 sit on either side of the limit, so shifting it by one breaks one of these rows.
    QTest::newRow("64 levels") << 64 << false;
    QTest::newRow("65 levels") << 65 << true;
    QTest::newRow("30000 levels") << 30000 << true;
}

void TestDeviceXmlLodaing::deepNestingIsRefusedBeforeTheTreeIsBuilt()
{
    QFETCH(int, depth);
    QFETCH(bool, refused);
    // The library and its module take two levels; the rest nest inside the module's name.
    const int inner = depth - 2;
    QByteArray nested;
    // The N elements sit directly under Module, beside Type. For depth 65 there are 63 of them,
    // and with the two outer levels the innermost is at level 65.
    for (int i = 0; i < inner; ++i)
        nested += "<N>x";
    for (int i = 0; i < inner; ++i)
        nested += "</N>";
    // The name sorts before b-good.xml, so the deep file is handled first and takes position 0.
    QVERIFY(writeFile(dir.filePath("Xml/a-deep.xml"),
                      "<VozaVud manufacturer=\"Deep\"><Module><Type ModuleIdent=\"#9\"/>" + nested +
                          "</Module></VozaVud>"));
    QVERIFY(writeFile(dir.filePath("Xml/b-good.xml"), library("Good", 2)));
    WorkingDirectory cwd(dir.path());
    // Qt Test fails a test whose announced message never arrives, so the warning is announced only
    // for the rows that expect a refusal.
    if (refused)
        QTest::ignoreMessage(QtWarningMsg, "device description refused, elements nested deeper than 64 levels: "
                                           "\"./Xml/a-deep.xml\"");
    QElapsedTimer clock;
    clock.start();
    loader->onLoadXmlFile();
    // Generous for a loaded machine and a sanitizer build; the unguarded parse took seconds or
    // crashed.
    QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
    const QList<DeviceLibrary> libraries = loader->libraries();
    QCOMPARE(libraries.size(), 2);
    // A refused file still takes its place in the list as an empty library, which is why the size
    // is 2 in every row.
    QCOMPARE(libraries.at(0).manufacturer, refused ? QString() : QStringLiteral("Deep"));
    QCOMPARE(libraries.at(0).modules.size(), refused ? 0 : 1);
    QCOMPARE(manufacturers(libraries).at(1), QStringLiteral("Good"));
    QCOMPARE(libraries.at(1).modules.size(), 2);
}

// An automatic address plan multiplies channels by bits per channel: a crafted BitSize once put
// every module at address 0. Such a module does not load; its neighbours in the file do.
void TestDeviceXmlLodaing::craftedModuleIsRefusedAndTheRestLoads()
{
    // 1073741824 times 8 channels is 8589934592, or 2 to the power 33, whose low 32 bits are all
    // zero. Module #3, with 1 bit for each of 8 channels, is the ordinary neighbour that has to
    // survive.
    QVERIFY(writeFile(dir.filePath("Xml/crafted.xml"),
                      "<VozaVud manufacturer=\"M\"><Module><Type ModuleClass=\"DI\" ModuleIdent=\"#1\" "
                      "BitSize=\"1073741824\" ChannelCount=\"8\">x</Type></Module><Module><Type ModuleClass=\"DO\" "
                      "ModuleIdent=\"#2\" InputOffs=\"500\">y</Type></Module><Module><Type ModuleClass=\"DI\" "
                      "ModuleIdent=\"#3\" BitSize=\"1\" ChannelCount=\"8\">z</Type></Module></VozaVud>"));
    WorkingDirectory cwd(dir.path());
    // The warning names the file, the module, the attribute with its text and the allowed range,
    // and the wording must match exactly.
    QTest::ignoreMessage(QtWarningMsg, "device description ./Xml/crafted.xml: module #1 refused, "
                                       "BitSize=\"1073741824\" is outside 0..32");
    QTest::ignoreMessage(QtWarningMsg, "device description ./Xml/crafted.xml: module #2 refused, "
                                       "InputOffs=\"500\" is outside 0..127");
    loader->onLoadXmlFile();
    const QList<DeviceLibrary> libraries = loader->libraries();
    QCOMPARE(libraries.size(), 1);
    QCOMPARE(libraries.at(0).modules.keys(), QStringList({"#3"}));
}

void TestDeviceXmlLodaing::oversizedFileIsRefused()
{
    const QByteArray good = library("Big", 1);
    QByteArray text = good;
    // Spaces before the closing tag keep the document well-formed, so size is the only ground for
    // refusing it. The result exceeds the limit by the length of the small document.
    text.insert(text.indexOf("</VozaVud>"), QByteArray(int(ZarnBase::MaxDocumentSize), ' '));
    QVERIFY(writeFile(dir.filePath("Xml/big.xml"), text));
    WorkingDirectory cwd(dir.path());
    // Matched by pattern because only the start of the message is fixed here; what follows is left
    // open.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^device description refused, larger than 16777216 bytes: "));
    loader->onLoadXmlFile();
    const QList<DeviceLibrary> libraries = loader->libraries();
    QCOMPARE(libraries.size(), 1);
    QVERIFY(libraries.at(0).modules.isEmpty());
    // Just under the cap still loads.
    text.remove(text.indexOf("</VozaVud>") - (text.size() - int(ZarnBase::MaxDocumentSize)), text.size() - int(ZarnBase::MaxDocumentSize));
    // As many spaces were cut as the small document has bytes, which leaves exactly
    // MaxDocumentSize bytes. A file right at the limit is therefore accepted.
    QVERIFY(writeFile(dir.filePath("Xml/big.xml"), text));
    loader->onLoadXmlFile();
    QCOMPARE(loader->libraries().at(0).modules.size(), 1);
}

// No GUI is needed, so a core application is enough. The moc include has to follow because the
// Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestDeviceXmlLodaing)
#include "tst_devicexmllodaing.moc"
