/*
 * Drives the firmware upgrade dialog against simulated HID devices, from the parsing of a query
 * reply to complete, cancelled and refused upgrades. A typical case adds devices to the shared
 * backend, opens a Session, runs the search, loads a generated package and clicks a button. It
 * then reads the outcome twice: in the dialog (table, log, message boxes) and in the simulated
 * device (commands, image, open handles). The search must come before the row widgets are used,
 * because they belong to the rows it creates. Upgrades run in worker threads, so their results are
 * awaited with QTRY macros, and the cleanup step waits for the HID reference count to reach zero
 * before the next case starts.
 */
#include "comm/UsbGlobal.h"
#include "sim/SimHidBackend.h"
#include "sim/SimUpgradeDevice.h"
#include "tests/support/NotifyRecorder.h"
#include "tests/upgrade/UpgradeFixture.h"
#include "upgrade/FirmwareBurning.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <memory>

using Answer = SimUpgradeDevice::Answer;
using Check = FirmwareBurning::VersionCheck;
// QTest::addColumn and QFETCH need types known to the meta-type system, which the Check column of
// checksVersion depends on. The macro must stand outside any namespace.
Q_DECLARE_METATYPE(Answer)
Q_DECLARE_METATYPE(FirmwareBurning::VersionCheck)

namespace {

// These serials identify the devices in the backend and come back in the MAC column and in the log
// lines, which is how a test tells two rows apart.
const QString SerialA = QStringLiteral("A1B2C3D4E5F6");
const QString SerialB = QStringLiteral("0011223344AA");
// The four log texts of an upgrade, without the "type (MAC:serial) " prefix. Tests put the prefix
// in front themselves, so a line logged for the wrong device does not match.
const QString Started = QStringLiteral("开始升级程序!");
const QString Written = QStringLiteral("程序写入完成!设备重启中请稍后。");
const QString Finished = QStringLiteral("程序升级完成!");
const QString Interrupted = QStringLiteral("升级中断。");
// "yyyy/MM/dd HH:mm:ss" and five blanks.
constexpr int StampWidth = 24;

QByteArray zeros(int n) { return QByteArray(n, '\0'); }

// The dialog under test with every modal box answered by the recorder.
struct Session
{
    // Declared before the dialog, so it is constructed first and destroyed last: the recorder is
    // there for the dialog's whole life, its destructor included.
    NotifyRecorder notify;
    FirmwareBurning dialog;

    // The defaults keep an upgrade down to milliseconds. A test that has to act in the middle of
    // one raises a single value: the first stretches the block transfer, the second the wait after
    // the restart.
    explicit Session(int beforeAckWriteMs = 3, int afterRestartMs = 20)
    {
        dialog.setTimings(UpgradeFixture::shortTimings(beforeAckWriteMs, 80, afterRestartMs));
    }
    // Looks a widget up by object name and type. A renamed or retyped widget ends the run at once
    // with its name, instead of a null pointer crash further on.
    template<class T> T *child(const char *name) const
    {
        T *w = dialog.findChild<T *>(QLatin1String(name));
        if (!w)
            qFatal("no child %s", name);
        return w;
    }
    QPushButton *searchButton() const { return child<QPushButton>("pushButton_2"); }
    QPushButton *batchButton() const { return child<QPushButton>("pushButton_3"); }
    QTableWidget *table() const { return child<QTableWidget>("tableWidget"); }
    QString cell(int row, int column) const
    {
        const QTableWidgetItem *item = table()->item(row, column);
        return item ? item->text() : QStringLiteral("<none>");
    }
    // Gives null if the row does not exist or the cell holds another kind of widget. Callers use
    // the result unchecked, so the row must have been filled by a search first. The same goes for
    // rowCheck and progress.
    QPushButton *rowButton(int row) const
    {
        return qobject_cast<QPushButton *>(table()->cellWidget(row, FirmwareBurning::ColButton));
    }
    QCheckBox *rowCheck(int row) const
    {
        return qobject_cast<QCheckBox *>(table()->cellWidget(row, FirmwareBurning::ColSelect));
    }
    QProgressBar *progress(int row) const
    {
        return qobject_cast<QProgressBar *>(table()->cellWidget(row, FirmwareBurning::ColProgress));
    }
    // Cuts the time stamp off each line so that texts compare exactly. A line shorter than the
    // stamp would come out empty.
    QStringList log() const
    {
        QStringList lines;
        const QListWidget *list = child<QListWidget>("listWidget");
        for (int i = 0; i < list->count(); ++i)
            lines << list->item(i)->text().mid(StampWidth);
        return lines;
    }
    // Matches whole lines, not parts of them: the text needs the device prefix and the exact
    // punctuation.
    bool logHas(const QString &text) const { return log().contains(text); }
    // Both halves are needed. The buttons and the worker count are separate state, and a worker
    // can outlive the final log line, so tests wait for this after the text they expect.
    bool idle() const { return searchButton()->isEnabled() && dialog.liveWorkerCount() == 0; }
};

} // namespace

class tst_FirmwareBurning : public QObject
{
    Q_OBJECT

    SimHidBackend m_backend;
    // Holds the generated packages and path.ini, and is removed together with the test object. The
    // working directory points into it during the run, hence the way back kept in m_oldDir.
    QTemporaryDir m_dir;
    QString m_oldDir;

    // The returned pointer lets a test script answers before the search and read the device's
    // counters afterwards. Unless changed, a device reports hardware 258, boot B1.0.3 and program
    // V2.0.0, as the search test shows.
    std::shared_ptr<SimUpgradeDevice> addDevice(const QString &serial, const QByteArray &info = "VUD-1")
    {
        auto device = std::make_shared<SimUpgradeDevice>(serial);
        device->setInfoText(info);
        m_backend.addDevice(device);
        return device;
    }
    // A valid package in the test folder; 96 header bytes plus bodyBytes.
    QString writePackage(const QString &name, int bodyBytes, const QByteArray &version = "3.0.0")
    {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            qFatal("cannot write package");
        file.write(UpgradeFixture::makePackage(UpgradeFixture::patternBody(bodyBytes), quint32(bodyBytes),
                                               bodyBytes, "VUD-ADAPTER", "APP " + version));
        // The QFile closes on leaving the function, so the data is on disk before the caller loads
        // the package.
        return path;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // Must be in place before the first dialog searches. The backend is a member of this
        // object, which is why cleanupTestCase takes the pointer back before the object goes away.
        HidBackend::setCurrent(&m_backend);
        // ./path.ini belongs to the test, not to whoever runs it.
        m_oldDir = QDir::currentPath();
        QVERIFY(QDir::setCurrent(m_dir.path()));
    }
    void cleanupTestCase()
    {
        QDir::setCurrent(m_oldDir);
        HidBackend::setCurrent(nullptr);
    }
    // The backend is shared by the whole run; without this a search would also list the devices of
    // the case before.
    void init() { m_backend.removeAllDevices(); }
    void cleanup()
    {
        // Worker threads are deleted later in this thread; let them go before the next case.
        QTRY_COMPARE_WITH_TIMEOUT(UsbGlobal::hidRuntimeReferences(), 0, 2000);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void parsesQueryReply()
    {
        // Bytes 4 and 5 are the hardware number, high byte first: 01 02 gives 258. Byte 6 is the
        // boot letter with its three numbers behind it (42 01 00 03 is B1.0.3), byte 10 starts the
        // program version the same way, and the type text runs from byte 14 to the first zero. The
        // "V" of "VUD-1" is the final 56 of the hex string.
        QByteArray reply = QByteArray::fromHex("5AB0FF000102420100035602000056") + "UD-1";
        reply.append(zeros(65 - reply.size()));
        const FirmwareBurning::QueryInfo info = FirmwareBurning::parseQueryReply(reply);
        QCOMPARE(info.hardwareId, 258);
        QCOMPARE(info.boot, QStringLiteral("B1.0.3"));
        QCOMPARE(info.app, QStringLiteral("V2.0.0"));
        QCOMPARE(info.info, QStringLiteral("VUD-1"));

        // Version numbers are signed bytes; a silent device gives zeros throughout.
        reply[11] = char(0xFF);
        QCOMPARE(FirmwareBurning::parseQueryReply(reply).app, QStringLiteral("V-1.0.0"));
        const FirmwareBurning::QueryInfo silent = FirmwareBurning::parseQueryReply(zeros(65));
        QCOMPARE(silent.hardwareId, 0);
        // The version letter is taken over as it stands, so a zero byte becomes a null character
        // in front of "0.0.0". checkVersion has to recognise this form, see the "no letter" row
        // below.
        QCOMPARE(silent.app, QString(QChar(0)) + QStringLiteral("0.0.0"));
        QCOMPARE(silent.info, QString());
    }

    void checksVersion_data()
    {
        QTest::addColumn<QString>("package");
        QTest::addColumn<QString>("app");
        QTest::addColumn<Check>("expected");
        // As text "1.10.0" sorts before "1.9.0"; compared part by part as numbers, 10 is above 9.
        // The result describes the package relative to the device.
        QTest::newRow("numeric, not text") << "1.10.0" << "V1.9.0" << Check::Higher;
        QTest::newRow("lower last part") << "1.2.2" << "V1.2.3" << Check::Lower;
        QTest::newRow("higher last part") << "1.2.4" << "V1.2.3" << Check::Higher;
        QTest::newRow("lower first part") << "1.0.0" << "V2.0.0" << Check::Lower;
        QTest::newRow("higher first part") << "2.0.0" << "V1.0.0" << Check::Higher;
        QTest::newRow("equal") << "1.2.3" << "V1.2.3" << Check::Equal;
        QTest::newRow("T letter") << "1.2.2" << "T1.2.3" << Check::Lower;
        QTest::newRow("missing part is 0") << "1.2" << "V1.2.0" << Check::Equal;
        QTest::newRow("missing part lower") << "1.2" << "V1.2.1" << Check::Lower;
        // The device text is read up to the second V, so "V1.2.3V9.9" counts as 1.2.3 and the 9.9
        // has no say.
        QTest::newRow("up to a second V") << "1.2.3" << "V1.2.3V9.9" << Check::Equal;
        // The version a silent device reports. It gets a result of its own, because reading it as
        // 0.0.0 would make the package look like a normal upgrade.
        QTest::newRow("no letter") << "1.2.3" << QString(QChar(0)) + "0.0.0" << Check::Unreadable;
    }
    void checksVersion()
    {
        QFETCH(QString, package);
        QFETCH(QString, app);
        QFETCH(Check, expected);
        QCOMPARE(FirmwareBurning::checkVersion(package, app), expected);
    }

    void progressPercent_data()
    {
        QTest::addColumn<qint64>("done");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<int>("percent");
        QTest::newRow("start") << qint64(0) << qint64(2048) << 0;
        QTest::newRow("half") << qint64(1024) << qint64(2048) << 50;
        // 2047 * 100 / 2048 is 99.95 and must be cut to 99, so that 100 is not shown before the
        // last byte is done.
        QTest::newRow("truncated") << qint64(2047) << qint64(2048) << 99;
        QTest::newRow("above total") << qint64(5000) << qint64(2048) << 100;
        QTest::newRow("negative") << qint64(-5) << qint64(2048) << 0;
        // A total of zero gives 0 and must not reach the division.
        QTest::newRow("no total") << qint64(10) << qint64(0) << 0;
        // 30000000 * 100 is 3000000000, above the largest signed 32-bit value of 2147483647. The
        // multiplication has to be done in 64 bits to give 75.
        QTest::newRow("large package") << qint64(30000000) << qint64(40000000) << 75;
    }
    void progressPercent()
    {
        QFETCH(qint64, done);
        QFETCH(qint64, total);
        QFETCH(int, percent);
        QCOMPARE(FirmwareBurning::progressPercent(done, total), percent);
    }

    void searchListsEachDeviceOnce()
    {
        auto a = addDevice(SerialA);
        // The type holds "%1" and "%2" on purpose. Chained QString::arg calls would take them for
        // place markers and swallow the next argument, so the text must come through unchanged in
        // the table and in the log.
        auto b = addDevice(SerialB, "X%1%2y");
        b->setHardwareId(7);
        b->setAppVersion('T', 3, 1, 4);
        m_backend.addDevice(a); // the library lists A twice
        Session s;
        // Seen from inside the search (the device answers in the searching thread).
        bool searchEnabled = true, tableEnabled = true, chooseEnabled = true, batchEnabled = true;
        bool visibleAfterClose = false;
        int rowsSeen = -1;
        // Runs inside the search, which blocks this thread, so the flags and the row count are
        // final when the search returns. The hook reacts to the query alone; the restart command
        // sent later passes straight through.
        a->setCommandHook([&](quint8 command, int) {
            if (command != UpgQueryInfo)
                return;
            searchEnabled = s.searchButton()->isEnabled();
            tableEnabled = s.table()->isEnabled();
            chooseEnabled = s.child<QPushButton>("pushButton")->isEnabled();
            batchEnabled = s.batchButton()->isEnabled();
            // Neither a second search nor closing may cut into the running one.
            s.dialog.on_pushButton_2_clicked();
            rowsSeen = s.table()->rowCount();
            s.dialog.close();
            s.dialog.reject();
            visibleAfterClose = s.dialog.isVisible();
        });
        s.dialog.show();

        s.dialog.on_pushButton_2_clicked();

        QVERIFY(!searchEnabled && !tableEnabled && !chooseEnabled && !batchEnabled);
        QVERIFY(visibleAfterClose);
        // No row existed while the first device was answering, and the nested search added none.
        QCOMPARE(rowsSeen, 0);
        QVERIFY(s.dialog.isVisible());
        QVERIFY(s.searchButton()->isEnabled() && s.table()->isEnabled());
        QCOMPARE(s.table()->rowCount(), 2);
        const QStringList rowA{s.cell(0, 1), s.cell(0, 2), s.cell(0, 3), s.cell(0, 4), s.cell(0, 5), s.cell(0, 6)};
        QCOMPARE(rowA, (QStringList{"VUD-1", "258", "B1.0.3", "V2.0.0", "--", SerialA}));
        QCOMPARE(s.cell(1, 1), QStringLiteral("X%1%2y"));
        QCOMPARE(s.cell(1, 2), QStringLiteral("7"));
        QCOMPARE(s.cell(1, 4), QStringLiteral("T3.1.4"));
        QCOMPARE(s.rowButton(0)->text(), QStringLiteral("开始升级"));
        QCOMPARE(s.table()->horizontalHeaderItem(8)->text(), QStringLiteral("升级进度"));
        // The backend lists A, B, A. The repeated entry is logged and skipped, which is why the
        // table holds two rows and A's first entry keeps row 0.
        QCOMPARE(s.log(), (QStringList{"新设备：VUD-1 MAC:" + SerialA, "新设备：X%1%2y MAC:" + SerialB,
                                      "重复设备已跳过 MAC:" + SerialA}));

        // Exactly the query and the jump to the program, once per device.
        QList<QByteArray> written;
        for (const SimHidDevice::Report &r : a->reports())
            if (r.fromHost)
                written << r.data;
        // Both reports are 65 bytes: a leading zero byte, the command, then zero fill (3 + 62 and
        // 7 + 58). The restart carries the address 0x08004000 with its high byte first.
        QByteArray query = QByteArray::fromHex("005AB0");
        query.append(zeros(62));
        QByteArray restart = QByteArray::fromHex("005AA608004000");
        restart.append(zeros(58));
        QCOMPARE(written, (QList<QByteArray>{query, restart}));
        QCOMPARE(b->restartAddresses(), QList<quint32>{FirmwareBurning::SearchRestartAddress});
        QCOMPARE(a->openHandleCount(), 0);
        QCOMPARE(UsbGlobal::hidRuntimeReferences(), 0);
    }

    void silentDeviceIsListedButNeitherRestartedNorStarted()
    {
        auto a = addDevice(SerialA);
        a->setAnswer(UpgQueryInfo, Answer::Silent);
        Session s;
        // The package is loaded first so that the click is refused because of the device and not
        // because no package was chosen.
        QVERIFY(s.dialog.loadPackage(writePackage("silent.qpk", 100)));
        s.dialog.on_pushButton_2_clicked();
        QCOMPARE(s.table()->rowCount(), 1);
        QCOMPARE(s.cell(0, 2), QStringLiteral("0"));
        // An empty type text is shown as "--", and hardware number 0 marks the device as one that
        // did not answer. It stays in the list but gets no restart command.
        QCOMPARE(s.cell(0, 1), QStringLiteral("--"));
        QCOMPARE(a->commandCount(UpgRestart), 0);

        s.rowButton(0)->click();
        QCOMPARE(s.notify.texts("question"), QStringList{"设备信息异常,无法生升级! "});
        QCOMPARE(s.dialog.liveWorkerCount(), 0);
        QVERIFY(s.searchButton()->isEnabled() && s.batchButton()->isEnabled());
        QCOMPARE(s.rowButton(0)->text(), QStringLiteral("开始升级"));
    }

    void singleUpgradeRunsToTheEnd()
    {
        auto a = addDevice(SerialA, "VUD-%1");
        // 300 ms after the restart keep the worker alive between the "written" and "finished"
        // lines. The checks in between need that window.
        Session s(3, 300);
        s.dialog.on_pushButton_2_clicked();
        QVERIFY(s.dialog.loadPackage(writePackage("single.qpk", 3000)));
        QList<int> values;
        // Connected before the click so that the early progress values are recorded too.
        connect(s.progress(0), &QProgressBar::valueChanged, this, [&values](int v) { values << v; });

        s.rowButton(0)->click();
        QVERIFY(s.rowButton(0)->isCheckable());
        QCOMPARE(s.rowButton(0)->text(), QStringLiteral("取消升级"));
        QCOMPARE(s.rowCheck(0)->text(), QStringLiteral("升级中..."));
        QVERIFY(!s.searchButton()->isEnabled());
        QVERIFY(!s.batchButton()->isEnabled());
        s.dialog.show();
        QDir().mkpath(QStringLiteral(VOZAVUD_RENDER_DIR));
        QVERIFY(s.dialog.grab().save(QStringLiteral(VOZAVUD_RENDER_DIR "/FirmwareBurning-upgrading.png")));

        const QString who = "VUD-%1 (MAC:" + SerialA + ") ";
        QTRY_VERIFY_WITH_TIMEOUT(s.logHas(who + Written), 5000);
        // The worker still lives (waiting for the restart): no search may open its device.
        QVERIFY(!s.searchButton()->isEnabled());
        // The command count is the evidence that the search did nothing: an unchanged table alone
        // could also come from a search that found the same device again.
        const int commandsBefore = a->commands().size();
        s.dialog.on_pushButton_2_clicked();
        QCOMPARE(s.table()->rowCount(), 1);
        QCOMPARE(a->commands().size(), commandsBefore);

        QTRY_VERIFY_WITH_TIMEOUT(s.logHas(who + Finished), 5000);
        QVERIFY(s.log().indexOf(who + Started) < s.log().indexOf(who + Written));
        // After a success the button reads differently from the "开始升级" that a failed or cancelled
        // run leaves behind.
        QCOMPARE(s.rowButton(0)->text(), QStringLiteral("升级程序"));
        QVERIFY(!s.rowButton(0)->isCheckable());
        QVERIFY(s.rowButton(0)->isEnabled());
        QCOMPARE(s.rowCheck(0)->text(), QString());
        QCOMPARE(s.progress(0)->value(), 100);
        // Progress must not run backwards, and at least one value must lie between 0 and 100; a
        // bar that jumps straight to the end would pass the first check but not the second.
        QVERIFY(std::is_sorted(values.begin(), values.end()));
        QVERIFY(std::any_of(values.begin(), values.end(), [](int v) { return v > 0 && v < 100; }));
        QTRY_VERIFY_WITH_TIMEOUT(s.idle(), 2000);
        QVERIFY(s.batchButton()->isEnabled());

        // The device holds the whole file, header and 0xFF fill included, block after block.
        const QList<QByteArray> image = a->image().values();
        QCOMPARE(image, s.dialog.package().packageBlocks());
        QCOMPARE(a->image().firstKey(), quint32(0x08004000));
        QVERIFY(s.notify.calls.isEmpty());
    }

    void batchGoesIdleAfterAFailedConnect()
    {
        auto a = addDevice(SerialA);
        auto b = addDevice(SerialB, "VUD-2");
        Session s;
        s.dialog.on_pushButton_2_clicked();
        QVERIFY(s.dialog.loadPackage(writePackage("batch.qpk", 2000)));
        // Set after the search, which has to open B to query it. From here on B is listed as a
        // good device but can't be opened for the upgrade.
        b->setOpenFails(true);
        // The box that selects all rows; a click on it must tick both devices.
        s.child<QCheckBox>("checkBox")->click();
        QVERIFY(s.rowCheck(0)->isChecked() && s.rowCheck(1)->isChecked());

        s.batchButton()->click();
        QVERIFY(s.batchButton()->isCheckable());
        QCOMPARE(s.batchButton()->text(), QStringLiteral("取消升级"));
        QVERIFY(!s.rowButton(0)->isEnabled() && !s.rowButton(1)->isEnabled());
        QVERIFY(!s.searchButton()->isEnabled());

        // A finishes although B failed. B's message is checked afterwards without a wait of its
        // own, as a failed open is over long before A's transfer.
        QTRY_VERIFY_WITH_TIMEOUT(s.logHas("VUD-1 (MAC:" + SerialA + ") " + Finished), 5000);
        QCOMPARE(s.notify.texts("message"), QStringList{"链接设备失败,请检查USB是否链接! "});
        QCOMPARE(s.notify.calls.first().title, QStringLiteral("警告"));
        QCOMPARE(s.notify.calls.first().minWidth, 210);
        // A device leaves the batch on failure as well as on success. If B stayed in it, the batch
        // button would remain in its cancel state.
        QVERIFY(s.dialog.batchSerials().isEmpty());
        QCOMPARE(s.batchButton()->text(), QStringLiteral("批量升级"));
        QVERIFY(!s.batchButton()->isCheckable());
        QTRY_VERIFY_WITH_TIMEOUT(s.idle(), 2000);
        QVERIFY(s.batchButton()->isEnabled());
        QVERIFY(s.rowButton(1)->isEnabled());
        QCOMPARE(s.rowButton(1)->text(), QStringLiteral("开始升级"));
        QCOMPARE(s.rowCheck(1)->text(), QString());
        QCOMPARE(a->image().size(), s.dialog.package().packageBlocks().size());
    }

    void updateFailedNamesTheDevice()
    {
        auto a = addDevice(SerialA, "X%2");
        // The refusal comes at the end of writing, after the blocks have gone out, so this is a
        // late failure as opposed to the ones in runRefusedResetsItsRow.
        a->setAnswer(UpgEndWrite, Answer::Refuse);
        Session s;
        s.dialog.on_pushButton_2_clicked();
        QVERIFY(s.dialog.loadPackage(writePackage("failed.qpk", 500)));
        s.rowButton(0)->click();
        QTRY_COMPARE_WITH_TIMEOUT(s.notify.texts("message"), QStringList{"  设备X%2(MAC:" + SerialA + "),升级失败  "}, 3000);
        QCOMPARE(s.notify.calls.first().title, QStringLiteral("提示"));
        QCOMPARE(s.rowButton(0)->text(), QStringLiteral("开始升级"));
        QVERIFY(!s.rowButton(0)->isCheckable());
        QVERIFY(s.rowButton(0)->icon().isNull());
        QTRY_VERIFY_WITH_TIMEOUT(s.idle(), 2000);
        QVERIFY(!s.logHas("X%2 (MAC:" + SerialA + ") " + Finished));
    }

    void cancelDuringBlocks_data()
    {
        QTest::addColumn<bool>("batch");
        QTest::newRow("single") << false;
        QTest::newRow("batch") << true;
    }
    void cancelDuringBlocks()
    {
        QFETCH(bool, batch);
        auto a = addDevice(SerialA);
        // The slower acknowledgements and the 24 KB body make the transfer long enough for the
        // cancel click to land between two blocks.
        Session s(15);
        s.dialog.on_pushButton_2_clicked();
        QVERIFY(s.dialog.loadPackage(writePackage("cancel.qpk", 24 * 1024)));
        if (batch) {
            s.rowCheck(0)->setChecked(true);
            s.batchButton()->click();
        } else {
            s.rowButton(0)->click();
        }
        QTRY_VERIFY_WITH_TIMEOUT(s.progress(0)->value() > 0, 5000);

        (batch ? s.batchButton() : s.rowButton(0))->click();
        const QString who = "VUD-1 (MAC:" + SerialA + ") ";
        QVERIFY(s.logHas(who + (batch ? "已取消批量升级程序! " : "已取消升级程序! ")));
        QCOMPARE(s.rowButton(0)->text(), QStringLiteral("开始升级"));
        QVERIFY(!s.rowButton(0)->isCheckable());
        QVERIFY(s.rowButton(0)->isEnabled());
        QCOMPARE(s.batchButton()->text(), QStringLiteral("批量升级"));

        QTRY_VERIFY_WITH_TIMEOUT(s.logHas(who + Interrupted), 3000);
        QTRY_VERIFY_WITH_TIMEOUT(s.idle(), 2000);
        QVERIFY(s.batchButton()->isEnabled());
        QVERIFY(!s.logHas(who + Finished));
        // A cancelled run must not send the end-of-write command, and the image must be short of
        // blocks. Together they show that the worker stopped in the middle and did not finish
        // quietly.
        QCOMPARE(a->commandCount(UpgEndWrite), 0);
        QVERIFY(a->image().size() < s.dialog.package().packageBlocks().size());
        QCOMPARE(a->openHandleCount(), 0);
    }

    void versionQuestion_data()
    {
        QTest::addColumn<QByteArray>("package");
        QTest::addColumn<QString>("question");
        QTest::addColumn<bool>("yes");
        QTest::addColumn<bool>("starts");
        // The device runs V1.9.0 for the first case and V1.2.3 for the others.
        QTest::newRow("1.10.0 over 1.9.0") << QByteArray("1.10.0") << QString() << false << true;
        QTest::newRow("1.2.2 over 1.2.3, no") << QByteArray("1.2.2") << "升级包版本过低是否选择升级! " << false << false;
        QTest::newRow("1.2.2 over 1.2.3, yes") << QByteArray("1.2.2") << "升级包版本过低是否选择升级! " << true << true;
        QTest::newRow("equal, no") << QByteArray("1.2.3") << "升级包版本与设备版本一致,是否选择升级! " << false << false;
    }
    void versionQuestion()
    {
        QFETCH(QByteArray, package);
        QFETCH(QString, question);
        QFETCH(bool, yes);
        QFETCH(bool, starts);
        auto a = addDevice(SerialA);
        if (package == "1.10.0")
            a->setAppVersion('V', 1, 9, 0);
        else
            a->setAppVersion('V', 1, 2, 3);
        Session s;
        s.dialog.on_pushButton_2_clicked();
        QVERIFY(s.dialog.loadPackage(writePackage("version.qpk", 500, package)));
        // Queued before the click, because the recorder answers inside it. That is also why the
        // question can be checked directly afterwards.
        s.notify.questionAnswers.enqueue(yes ? QMessageBox::Yes : QMessageBox::No);

        s.rowButton(0)->click();
        QCOMPARE(s.notify.texts("question"), question.isEmpty() ? QStringList() : QStringList{question});
        if (!starts) {
            QCOMPARE(s.dialog.liveWorkerCount(), 0);
            QVERIFY(s.searchButton()->isEnabled() && s.batchButton()->isEnabled());
            QCOMPARE(s.rowButton(0)->text(), QStringLiteral("开始升级"));
            QVERIFY(!s.rowButton(0)->isCheckable());
            // Declining must stop the run before the device is told to enter upgrade mode.
            QCOMPARE(a->commandCount(UpgEnter), 0);
            return;
        }
        QCOMPARE(s.dialog.liveWorkerCount(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(s.logHas("VUD-1 (MAC:" + SerialA + ") " + Finished), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(s.idle(), 2000);
    }

    void runRefusedResetsItsRow_data()
    {
        QTest::addColumn<int>("command");
        QTest::addColumn<QString>("text");
        QTest::newRow("enter refused") << int(UpgEnter) << "进入升级模式失败! ";
        QTest::newRow("start refused") << int(UpgStart) << "开始烧写失败! ";
    }
    void runRefusedResetsItsRow()
    {
        QFETCH(int, command);
        QFETCH(QString, text);
        auto a = addDevice(SerialA);
        // The two commands fail at different points before the first block. Both must end with one
        // message, a row ready for another try and the batch button back in its idle state.
        a->setAnswer(quint8(command), Answer::Refuse);
        Session s;
        s.dialog.on_pushButton_2_clicked();
        QVERIFY(s.dialog.loadPackage(writePackage("refused.qpk", 500)));
        s.rowCheck(0)->setChecked(true);
        s.batchButton()->click();
        QTRY_COMPARE_WITH_TIMEOUT(s.notify.texts("message"), QStringList{text}, 3000);
        QCOMPARE(s.rowButton(0)->text(), QStringLiteral("开始升级"));
        QVERIFY(s.rowButton(0)->isEnabled());
        QCOMPARE(s.rowCheck(0)->text(), QString());
        QVERIFY(!s.batchButton()->isCheckable());
        QCOMPARE(s.batchButton()->text(), QStringLiteral("批量升级"));
        QTRY_VERIFY_WITH_TIMEOUT(s.idle(), 2000);
        QVERIFY(s.batchButton()->isEnabled());
    }

    void startsAreRefused()
    {
        addDevice(SerialA);
        Session s;
        s.dialog.on_pushButton_2_clicked();

        // Without a package both ways of starting give the same message, one entry per click.
        s.rowButton(0)->click();
        s.batchButton()->click();
        QCOMPARE(s.notify.texts("message"), (QStringList{"请先选择升级程序! ", "请先选择升级程序! "}));

        QVERIFY(s.dialog.loadPackage(writePackage("refuse.qpk", 500)));
        s.notify.clear();
        // With a package loaded, the batch button goes on to the next condition: no row is ticked,
        // so it asks for a device.
        s.batchButton()->click();
        QCOMPARE(s.notify.texts("message"), QStringList{"请先选择设备! "});
        QVERIFY(!s.batchButton()->isCheckable());

        // A serial the search did not find is never opened.
        s.notify.clear();
        // The start takes the serial from the table cell and looks it up among the search results.
        // An unknown one gets the same question as a silent device, and no worker is created.
        s.table()->item(0, FirmwareBurning::ColMac)->setText(QStringLiteral("FFFFFFFFFFFF"));
        s.rowButton(0)->click();
        QCOMPARE(s.notify.texts("question"), QStringList{"设备信息异常,无法生升级! "});
        QCOMPARE(s.dialog.liveWorkerCount(), 0);
        QVERIFY(s.searchButton()->isEnabled());
    }

    void packageChoiceRemembersThePath()
    {
        const QString good = writePackage("good.qpk", 1500, "4.5.6");
        const QString bad = m_dir.filePath("bad.qpk");
        {
            // The inner block closes the file, so its 200 bytes are written before the dialog
            // reads them.
            QFile file(bad);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QByteArray(200, 'x'));
        }
        Session s;
        QPushButton *choose = s.child<QPushButton>("pushButton");

        s.notify.fileAnswers.enqueue(good);
        choose->click();
        QCOMPARE(s.notify.calls.first().kind, QStringLiteral("open"));
        QCOMPARE(s.notify.calls.first().title, QStringLiteral("FirmwareBurning"));
        QCOMPARE(QSettings("./path.ini", QSettings::IniFormat).value("LastPath").toString(), good);
        QCOMPARE(s.child<QLineEdit>("lineEdit")->text(), good);
        // 96 header bytes plus 1500 body bytes give 1596. The total of 2048 below includes 452
        // fill bytes.
        QCOMPARE(s.child<QLabel>("label_2")->text(), QStringLiteral("1596 Byte"));
        QCOMPARE(s.child<QLabel>("label_14")->text(), QStringLiteral("4.5.6"));
        QCOMPARE(s.child<QLabel>("label_12")->text(), QStringLiteral("VUD-ADAPTER"));
        QCOMPARE(s.dialog.package().packageTotalBytes(), 2048);
        QCOMPARE(s.log(), (QStringList{"添加升级文件：" + good, "读取升级程序成功!"}));

        s.notify.fileAnswers.enqueue(bad);
        choose->click();
        // A rejected file unloads the good package and clears the path field, but the version
        // label and the stored LastPath keep the values of the last good one.
        QCOMPARE(s.notify.texts("message"), QStringList{"非法的升级文件! "});
        QVERIFY(s.log().contains("非法文件：" + bad));
        QVERIFY(!s.dialog.package().isLoaded());
        QCOMPARE(s.child<QLineEdit>("lineEdit")->text(), QString());
        QCOMPARE(s.child<QLabel>("label_14")->text(), QStringLiteral("4.5.6"));
        QCOMPARE(QSettings("./path.ini", QSettings::IniFormat).value("LastPath").toString(), good);

        // No file answer is queued here, which the recorder reports like a cancelled file dialog.
        // The stored path must survive this too.
        choose->click(); // cancelled
        QCOMPARE(s.log().last(), QStringLiteral("添加升级程序失败!"));
        QCOMPARE(QSettings("./path.ini", QSettings::IniFormat).value("LastPath").toString(), good);
    }

    void closingWaitsForTheWorkers()
    {
        auto a = addDevice(SerialA);
        // Lives outside the inner block, because the signal is recorded while the Session is being
        // destroyed.
        QList<bool> closeSignals;
        {
            Session s(15);
            connect(&s.dialog, &FirmwareBurning::sigCloseUpgrade, this, [&](bool on) { closeSignals << on; });
            s.dialog.show();
            s.dialog.on_pushButton_2_clicked();
            QVERIFY(s.dialog.loadPackage(writePackage("close.qpk", 24 * 1024)));
            s.rowButton(0)->click();
            QTRY_VERIFY_WITH_TIMEOUT(s.progress(0)->value() > 0, 5000);
            // Closing in mid-transfer is accepted, unlike closing during a search, but the call
            // blocks until the worker is done. The checks below therefore need no waiting.
            s.dialog.close();
            // close() returned: the worker has closed its device and its thread has ended.
            QCOMPARE(a->openHandleCount(), 0);
            QCOMPARE(UsbGlobal::hidRuntimeReferences(), 0);
            QCOMPARE(s.dialog.liveWorkerCount(), 0);
            QCOMPARE(a->commandCount(UpgEndWrite), 0);
            QVERIFY(closeSignals.isEmpty());
        }
        // The signal comes once, with false, and not from close() itself: the list was still empty
        // after that call.
        QCOMPARE(closeSignals, QList<bool>{false});
    }

    void logMenuClears()
    {
        Session s;
        s.dialog.printfLog(QStringLiteral("one"));
        s.dialog.printfLog(QStringLiteral("two"));
        QCOMPARE(s.log(), (QStringList{"one", "two"}));
        const QString line = s.child<QListWidget>("listWidget")->item(0)->text();
        // The stamp takes 19 characters and the blanks 5, which together make the StampWidth of 24
        // that log() cuts off.
        QVERIFY(QDateTime::fromString(line.left(19), "yyyy/MM/dd HH:mm:ss").isValid());
        QCOMPARE(line.mid(19, 5), QStringLiteral("     "));
        QAction *clear = s.dialog.findChild<QAction *>("actionClearLog");
        QVERIFY(clear);
        QCOMPARE(clear->text(), QStringLiteral("清除"));
        QVERIFY(!clear->icon().isNull());
        clear->trigger();
        QCOMPARE(s.log(), QStringList());
        // The list must still accept lines after it was cleared.
        s.dialog.printfLog(QStringLiteral("three"));
        QCOMPARE(s.log(), QStringList{"three"});
    }

    void rendersAfterASearch()
    {
        addDevice(SerialA);
        auto b = addDevice(SerialB, "VUD-2 扩展型");
        b->setAppVersion('V', 1, 9, 0);
        Session s;
        s.dialog.show();
        QVERIFY(s.dialog.loadPackage(writePackage("render.qpk", 5000, "1.10.0")));
        s.dialog.on_pushButton_2_clicked();
        s.rowCheck(1)->setChecked(true);
        const QPixmap picture = s.dialog.grab();
        // The 40 pixels leave 728 for the dialog's height. The size hint is checked as well, since
        // the layout could otherwise force the window above that later.
        QVERIFY(!picture.isNull());
        // It opens within a 1366 x 768 screen, room left for its title bar and the desk's panel.
        QVERIFY2(picture.width() <= 1366 && picture.height() <= 768 - 40,
                 qPrintable(QStringLiteral("%1 x %2").arg(picture.width()).arg(picture.height())));
        QVERIFY(s.dialog.minimumSizeHint().height() <= 768 - 40);
        // Nothing of the serial numbers and device types is cut.
        auto *table = s.dialog.findChild<QTableWidget *>(QStringLiteral("tableWidget"));
        for (int row = 0; row < table->rowCount(); ++row)
            for (int column : {int(FirmwareBurning::ColType), int(FirmwareBurning::ColMac)}) {
                const QString text = table->item(row, column)->text();
                // Measured with the table's own font; the text must be strictly narrower than its
                // column. The device type with Chinese characters is the wide case here.
                QVERIFY2(table->fontMetrics().horizontalAdvance(text) < table->columnWidth(column), qPrintable(text));
            }
        QDir().mkpath(QStringLiteral(VOZAVUD_RENDER_DIR));
        QVERIFY(picture.save(QStringLiteral(VOZAVUD_RENDER_DIR "/FirmwareBurning.png")));
        QCOMPARE(s.dialog.windowTitle(), QStringLiteral("升级程序"));
        QVERIFY(!(s.dialog.windowFlags() & Qt::WindowMaximizeButtonHint));
        QCOMPARE(s.dialog.windowModality(), Qt::ApplicationModal);
    }
};

// Provides main() with the application object the widgets need. The include after it brings in the
// moc output, which is required because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(tst_FirmwareBurning)
#include "tst_firmwareburning.moc"
