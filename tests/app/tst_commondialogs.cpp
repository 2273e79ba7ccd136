/*
 * Exercises the shared dialogs and the UiNotify functions through which the program shows them.
 * Loading is driven by scripts of slot calls and then inspected by way of its child widgets. For
 * message and question boxes a NotifyRecorder usually stands in: it notes each call and lets
 * onExec examine or click the dialog instead of blocking. A few tests leave the recorder out and
 * run the real modal box, which must then be closed by its timer, a click or a polling timer.
 * Child widgets are found by object name, so renaming one in a form breaks the tests.
 */
#include "widgets/dialogs/About.h"
#include "widgets/dialogs/Loading.h"
#include "widgets/dialogs/MessageBox.h"
#include "widgets/dialogs/SetConfig.h"
#include "widgets/dialogs/Warning.h"
#include "tests/support/NotifyRecorder.h"

#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

class tst_CommonDialogs : public QObject
{
    Q_OBJECT

    static QProgressBar *bar(Loading &l) { return l.findChild<QProgressBar *>("progressBar"); }
    static QString status(Loading &l) { return l.findChild<QLabel *>("label_2")->text(); }
    static QTimer *watchdog(Loading &l) { return l.findChild<QTimer *>("watchdog"); }

    // Runs a slot sequence given as words: show, scan:N, config:N, download, step, prepare:N,
    // found:N, configstep, hide, timeout.
    static void run(Loading &l, const QString &script)
    {
        // Splits each word at the colon: "scan:200" gives the name "scan" and n = 200. A word
        // without a number gives n = 0, which its slot doesn't use. The calls run one after the
        // other with no event loop in between, so the watchdog can't fire during a script.
        for (const QString &word : script.split(' ', Qt::SkipEmptyParts)) {
            const QString name = word.section(':', 0, 0);
            const int n = word.section(':', 1, 1).toInt();
            if (name == "show")
                l.showLading();
            else if (name == "scan")
                l.startSlaveScan(n);
            else if (name == "config")
                l.startConfigProgress(n);
            else if (name == "download")
                l.startDownloadConfig();
            else if (name == "step")
                l.setLoadNumber();
            else if (name == "prepare")
                l.setLoadNumber(n);
            else if (name == "found")
                l.setDiscoveredSlaveCount(n);
            else if (name == "configstep")
                l.setLoadConfigNumber();
            else if (name == "hide")
                l.hideLading();
            else if (name == "timeout")
                l.onProcess();
            else
                QFAIL(qPrintable("unknown step " + word));
        }
    }

private slots:
    // Each row gives the state after the whole script, not after each step. A maximum of 0
    // together with the minimum of 0 is Qt's busy bar, which shows movement and no percentage.
    void loadingSlots_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<int>("maximum");
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("watchdogMs"); // 0: stopped
        QTest::addColumn<bool>("visible");

        QTest::newRow("show") << "show" << 0 << 0 << "开始加载从站,请稍后！" << 10000 << true;
        // 200 is limited to 128 in the bar and in the text alike.
        QTest::newRow("scan above 128") << "scan:200" << 128 << 0 << "开始扫描从站，共128个，请稍后！"
                                        << 10000 << true;
        // The maximum is 1 although nothing was found, because 0 would turn the bar into a busy
        // one. A negative count is treated in the same way.
        QTest::newRow("scan none") << "scan:0" << 1 << 0 << "未发现从站，请稍后！" << 10000 << true;
        QTest::newRow("scan negative") << "scan:-3" << 1 << 0 << "未发现从站，请稍后！" << 10000 << true;
        QTest::newRow("one step") << "scan:3 step" << 3 << 1 << "正在扫描从站：1/3（33%），请稍后！"
                                  << 10000 << true;
        // The percentage is cut, not rounded: 2 x 100 / 3 = 66.
        QTest::newRow("two steps") << "scan:3 step step" << 3 << 2
                                   << "正在扫描从站：2/3（66%），请稍后！" << 10000 << true;
        QTest::newRow("full") << "scan:3 step step step" << 3 << 3
                              << "正在扫描从站：3/3（100%），请稍后！" << 10000 << true;
        // A fourth step after a scan of three changes nothing, so the text can't show 4/3.
        QTest::newRow("past the end") << "scan:3 step step step step" << 3 << 3
                                      << "正在扫描从站：3/3（100%），请稍后！" << 10000 << true;
        // With a busy bar there is no total to divide by, so the step leaves both the bar and the
        // text alone.
        QTest::newRow("step on a busy bar") << "show step" << 0 << 0 << "开始加载从站,请稍后！"
                                            << 10000 << true;
        QTest::newRow("config none") << "config:0" << 1 << 0 << "开始配置站号，共0个从站，请稍后！"
                                     << 10000 << true;
        QTest::newRow("config clamped") << "config:300" << 128 << 0
                                        << "开始配置站号，共128个从站，请稍后！" << 10000 << true;
        QTest::newRow("config step") << "config:4 configstep" << 4 << 1
                                     << "正在配置站号：1/4（25%），请稍后！" << 10000 << true;
        // Unlike a scan step, a configuration step on a busy bar does change the text. It falls
        // back to one without numbers.
        QTest::newRow("config step busy") << "show configstep" << 0 << 0 << "正在设置从站,请稍后！"
                                          << 10000 << true;
        // A download turns the bar busy again and stops the watchdog, so it can run for any length
        // of time without being reported as timed out.
        QTest::newRow("download") << "scan:5 download" << 0 << 0 << "正在下载组态配置，请稍后！" << 0
                                  << true;
        // Preparing and discovery allow 30000 ms between signs of life, three times the limit of
        // the other steps.
        QTest::newRow("preparing") << "show prepare:5" << 0 << 0 << "ZB数据准备中5,请稍后！" << 30000
                                   << true;
        QTest::newRow("found") << "show found:7" << 0 << 0 << "正在扫描从站，已发现7个，请稍后！"
                               << 30000 << true;
        QTest::newRow("found clamped") << "show found:300" << 0 << 0
                                       << "正在扫描从站，已发现128个，请稍后！" << 30000 << true;
        QTest::newRow("found negative") << "show found:-2" << 0 << 0
                                        << "正在扫描从站，已发现0个，请稍后！" << 30000 << true;
        // While the dialog is hidden these calls are ignored: bar, text and watchdog keep the
        // values they had after construction, and the window doesn't appear.
        QTest::newRow("hidden preparing") << "prepare:5 found:7" << 128 << 0
                                          << "正在加载数据，请耐心等待！" << 0 << false;
        // Hiding resets the bar to 0 of 100 and stops the watchdog, but leaves the last text in
        // place.
        QTest::newRow("hide") << "scan:3 step hide" << 100 << 0 << "正在扫描从站：1/3（33%），请稍后！"
                              << 0 << false;
        // The dialog stays on screen after a time-out, so that the user can read the text and
        // close it.
        QTest::newRow("timed out") << "scan:3 step timeout" << 100 << 0 << "加载数据超时，请检查设备！"
                                   << 0 << true;
        // A new scan clears the timed-out state and starts the watchdog again.
        QTest::newRow("restart after time-out") << "scan:3 timeout scan:2" << 2 << 0
                                                << "开始扫描从站，共2个，请稍后！" << 10000 << true;
    }

    void loadingSlots()
    {
        QFETCH(QString, script);
        QFETCH(int, maximum);
        QFETCH(int, value);
        QFETCH(QString, text);
        QFETCH(int, watchdogMs);
        QFETCH(bool, visible);

        Loading l;
        run(l, script);
        QCOMPARE(bar(l)->minimum(), 0);
        QCOMPARE(bar(l)->maximum(), maximum);
        QCOMPARE(bar(l)->value(), value);
        QCOMPARE(status(l), text);
        QCOMPARE(watchdog(l)->isActive(), watchdogMs != 0);
        if (watchdogMs)
            QCOMPARE(watchdog(l)->interval(), watchdogMs);
        QCOMPARE(l.isVisible(), visible);
        if (visible) {
            QCOMPARE(l.windowModality(), Qt::ApplicationModal);
            QVERIFY(qAbs(l.windowOpacity() - 0.9) < 0.01); // stored in 8 bits
        }
    }

    // As long as loading is under way the dialog can't be dismissed, which keeps the user from
    // working on half-loaded data. Only a time-out opens the way out, and showing the dialog again
    // closes it.
    void loadingClosesOnlyAfterTimeout()
    {
        Loading l;
        // The opacity before the first showing; a shown dialog has 0.9.
        QVERIFY(qAbs(l.windowOpacity() - 0.4) < 0.01);
        QCOMPARE(l.windowTitle(), QString("加载中..."));
        QVERIFY(!(l.windowFlags() & Qt::WindowMaximizeButtonHint));
        l.startSlaveScan(2);
        QVERIFY(!l.close());
        QVERIFY(l.isVisible());
        QTest::keyClick(&l, Qt::Key_Escape);
        QVERIFY(l.isVisible());

        // The watchdog, not a call, brings the time-out.
        watchdog(l)->start(20);
        QTRY_VERIFY_WITH_TIMEOUT(l.isTimedOut(), 2000);
        QCOMPARE(status(l), QString("加载数据超时，请检查设备！"));
        QVERIFY(l.isVisible());
        // Escape has no effect even after the time-out. close() is what gets accepted then.
        QTest::keyClick(&l, Qt::Key_Escape);
        QVERIFY(l.isVisible());
        QVERIFY(l.close());
        QVERIFY(!l.isVisible());

        // Clears the timed-out flag, so the refusal to close applies again.
        l.showLading();
        QVERIFY(!l.isTimedOut());
        QVERIFY(!l.close());
    }

    void messageBoxClosesItselfAfterTimeout()
    {
        // The second argument is the time in milliseconds after which the box closes itself.
        MessageBox box(nullptr, 50);
        QElapsedTimer clock;
        clock.start();
        // exec() returns when the timer closes the box; a hang would fail the test by timing out.
        box.showMessage(nullptr, "警告", "<b>MAC</b> 1", false, 210);
        QVERIFY(clock.elapsed() < 5000);
        QVERIFY(!box.isVisible());
        QCOMPARE(box.windowTitle(), QString("警告"));
        QCOMPARE(box.minimumWidth(), 210);
        auto *text = box.findChild<QLabel *>("label");
        QCOMPARE(text->text(), QString("<b>MAC</b> 1"));
        // Plain text makes the tags appear literally. Names that come from a device could
        // otherwise be taken for markup.
        QCOMPARE(text->textFormat(), Qt::PlainText);
        QVERIFY(text->wordWrap());
        QCOMPARE(box.findChild<QLabel *>("label_2")->styleSheet(),
                 QString("image: url(:/image/abnormal.png);"));
        QVERIFY(box.windowFlags() & Qt::WindowStaysOnTopHint);
        QVERIFY(!(box.windowFlags() & Qt::WindowMaximizeButtonHint));
    }

    // The timer already runs before the box is shown. A box that is built early and shown late
    // therefore stays on screen for less than its time-out.
    void messageBoxTimerCountsFromConstruction()
    {
        MessageBox box(nullptr, 100000);
        QTimer *t = box.findChild<QTimer *>("closeTimer");
        QVERIFY(t->isActive());
        QCOMPARE(t->interval(), 100000);
    }

    void messageBoxButtonClosesEarly()
    {
        MessageBox box(nullptr, 100000);
        // showMessage() blocks until the box closes, so the click has to be queued beforehand. The
        // box's own event loop delivers it.
        QTimer::singleShot(0, &box, [&box] {
            QTest::mouseClick(box.findChild<QPushButton *>("pushButton"), Qt::LeftButton);
        });
        box.showMessage(nullptr, "提示", "完成", true, 210);
        QVERIFY(!box.isVisible());
        QCOMPARE(box.findChild<QLabel *>("label_2")->styleSheet(),
                 QString("image: url(:/image/slave.png);"));
        QCOMPARE(box.findChild<QPushButton *>("pushButton")->text(), QString("确认"));
    }

    // A box that is already visible ignores a further message: nothing is run and the label keeps
    // its initial text from the form.
    void messageBoxIsNeverReentered()
    {
        MessageBox box(nullptr, 100000);
        box.show();
        NotifyRecorder recorder;
        box.showMessage(nullptr, "t", "x", true, 210);
        QVERIFY(recorder.calls.isEmpty());
        QCOMPARE(box.findChild<QLabel *>("label")->text(), QString("TextLabel"));
    }

    void messagesGoThroughTheSeam()
    {
        NotifyRecorder recorder;
        UiNotify::message(nullptr, "警告", "失败", false, 250);
        QCOMPARE(recorder.calls.size(), 1);
        QCOMPARE(recorder.calls[0].kind, QString("message"));
        QCOMPARE(recorder.calls[0].minWidth, 250);
    }

    void realMessageIsTheProgramsOwnBox()
    {
        // Without a test handler the seam shows a MessageBox; close it from the event loop.
        QString seenClass;
        QString seenText;
        QTimer poll;
        connect(&poll, &QTimer::timeout, this, [&] {
            // The box exists only while message() is blocking, so this timer looks for it from
            // inside the nested event loop. Class and text are copied before close(), as the box
            // may be gone once message() returns.
            if (auto *box = qobject_cast<MessageBox *>(QApplication::activeModalWidget())) {
                seenClass = box->metaObject()->className();
                seenText = box->findChild<QLabel *>("label")->text();
                box->close();
            }
        });
        poll.start(5);
        UiNotify::message(nullptr, "提示", "已保存", true, 210);
        QCOMPARE(seenClass, QString("MessageBox"));
        QCOMPARE(seenText, QString("已保存"));
    }

    void plainBoxesGoThroughTheSeam_data()
    {
        QTest::addColumn<bool>("warning");
        QTest::addColumn<int>("icon");
        QTest::newRow("warning") << true << int(QMessageBox::Warning);
        QTest::newRow("information") << false << int(QMessageBox::Information);
    }

    void plainBoxesGoThroughTheSeam()
    {
        QFETCH(bool, warning);
        QFETCH(int, icon);
        NotifyRecorder recorder;
        int seenIcon = -1;
        Qt::TextFormat seenFormat = Qt::AutoText;
        QString seenText;
        QMessageBox::StandardButtons seenButtons;
        // Gets the dialog in place of exec(). Its properties are copied here because the box
        // belongs to UiNotify and need not outlive the call.
        recorder.onExec = [&](QDialog *d) {
            auto *box = qobject_cast<QMessageBox *>(d);
            // With another kind of dialog seenIcon stays -1, and the comparison below fails
            // instead of a null pointer being used.
            if (!box)
                return int(QDialog::Rejected);
            seenIcon = box->icon();
            seenFormat = box->textFormat();
            seenText = box->text();
            seenButtons = box->standardButtons();
            return int(QMessageBox::Ok);
        };
        if (warning)
            UiNotify::warning(nullptr, "警告", "<i>模块</i> 3");
        else
            UiNotify::information(nullptr, "警告", "<i>模块</i> 3");
        QCOMPARE(recorder.calls.size(), 1);
        QCOMPARE(recorder.calls[0].kind, QString("exec"));
        QCOMPARE(recorder.calls[0].title, QString("警告"));
        QCOMPARE(seenIcon, icon);
        // As in MessageBox, markup in a name must be shown and not interpreted.
        QCOMPARE(seenFormat, Qt::PlainText);
        QCOMPARE(seenText, QString("<i>模块</i> 3"));
        QCOMPARE(seenButtons, QMessageBox::StandardButtons(QMessageBox::Ok));
    }

    // A handler for plain messages isn't told a time-out. A message with one of its own is
    // therefore built as a real MessageBox and handed over as a dialog, so that its timer can be
    // examined.
    void messageWithItsOwnTimeoutIsRunAsTheBox()
    {
        NotifyRecorder recorder;
        int interval = 0;
        QString boxClass;
        recorder.onExec = [&](QDialog *d) {
            boxClass = d->metaObject()->className();
            // If no timer is found, interval stays 0 and the comparison with 5900 fails.
            if (QTimer *t = d->findChild<QTimer *>("closeTimer"))
                interval = t->interval();
            return int(QDialog::Rejected);
        };
        UiNotify::message(nullptr, "提示", "等待", true, 210, 5900);
        QCOMPARE(recorder.calls.size(), 1);
        QCOMPARE(recorder.calls[0].kind, QString("exec"));
        QCOMPARE(recorder.calls[0].title, QString("提示"));
        QCOMPARE(boxClass, QString("MessageBox"));
        QCOMPARE(interval, 5900);

        // The usual time-out is the handler's message.
        UiNotify::message(nullptr, "提示", "完成", true, 210, UiNotify::MessageTimeoutMs);
        QCOMPARE(recorder.calls.size(), 2);
        QCOMPARE(recorder.calls[1].kind, QString("message"));
    }

    // The empty button name stands for a dialog that is closed without an answer. It must count as
    // staying, the same as the back button.
    void quitWarningAnswers_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("leave");
        QTest::newRow("back") << "pushButton" << false;
        QTest::newRow("force quit") << "pushButton_2" << true;
        QTest::newRow("closed unanswered") << "" << false;
    }

    void quitWarningAnswers()
    {
        QFETCH(QString, button);
        QFETCH(bool, leave);
        NotifyRecorder recorder;
        recorder.onExec = [&](QDialog *d) {
            if (!button.isEmpty())
                d->findChild<QPushButton *>(button)->click();
            // A dialog in which nothing was clicked still has the result Rejected.
            return d->result();
        };
        QCOMPARE(UiNotify::quitWarning(nullptr, "警告", "请先保存组态!", 210), leave);
        QCOMPARE(recorder.calls.size(), 1);
        QCOMPARE(recorder.calls[0].title, QString("警告"));
    }

    // Both buttons end the dialog with Accepted, so the result can't tell them apart. The
    // difference is sigQuitApp, which the second button emits and the first doesn't.
    void warningButtons()
    {
        NotifyRecorder recorder;
        recorder.onExec = [](QDialog *d) {
            d->findChild<QPushButton *>("pushButton")->click();
            return d->result();
        };
        {
            Warning w;
            QSignalSpy quit(&w, &Warning::sigQuitApp);
            w.showMessage(nullptr, "警告", "未保存", false, 210);
            QCOMPARE(recorder.calls.size(), 1);
            QCOMPARE(recorder.calls[0].title, QString("警告"));
            QCOMPARE(w.result(), int(QDialog::Accepted));
            QCOMPARE(quit.count(), 0);
        }
        recorder.onExec = [](QDialog *d) {
            d->findChild<QPushButton *>("pushButton_2")->click();
            return d->result();
        };
        Warning w;
        QSignalSpy quit(&w, &Warning::sigQuitApp);
        QCOMPARE(w.findChild<QPushButton *>("pushButton_2")->text(), QString("强制退出"));
        w.showMessage(nullptr, "警告", "未保存", false, 210);
        QCOMPARE(quit.count(), 1);
        QCOMPARE(w.result(), int(QDialog::Accepted));
    }

    void warningFillsLikeTheMessageBoxWithoutTimeout()
    {
        NotifyRecorder recorder;
        Warning w;
        // A question has to wait for its answer, so unlike MessageBox there must be no timer that
        // closes it.
        QVERIFY(!w.findChild<QTimer *>("closeTimer"));
        QVERIFY(w.windowFlags() & Qt::WindowStaysOnTopHint);
        QVERIFY(!(w.windowFlags() & Qt::WindowMaximizeButtonHint));
        w.showMessage(nullptr, "提示", "<b>MAC</b> 2", true, 230);
        QCOMPARE(recorder.calls.size(), 1);
        QCOMPARE(w.windowTitle(), QString("提示"));
        QCOMPARE(w.minimumWidth(), 230);
        auto *text = w.findChild<QLabel *>("label");
        QCOMPARE(text->text(), QString("<b>MAC</b> 2"));
        QCOMPARE(text->textFormat(), Qt::PlainText);
        QVERIFY(text->wordWrap());
        QCOMPARE(w.findChild<QLabel *>("label_2")->styleSheet(), QString("image: url(:/image/slave.png);"));

        // On screen already: a second message is not run over it.
        w.show();
        // The count stays at 1 and the label keeps the first text, so the question on screen isn't
        // replaced while the user is reading it.
        w.showMessage(nullptr, "警告", "x", false, 210);
        QCOMPARE(recorder.calls.size(), 1);
        QCOMPARE(text->text(), QString("<b>MAC</b> 2"));
    }

    // The top byte is the major number, the next byte the minor and the low 16 bits the build,
    // which is padded to at least two digits.
    void versionText_data()
    {
        QTest::addColumn<quint32>("version");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << quint32(0) << "0.0.00";
        QTest::newRow("1.2.03") << quint32((1u << 24) | (2u << 16) | 3u) << "1.2.03";
        QTest::newRow("two-digit build") << quint32((3u << 24) | (10u << 16) | 45u) << "3.10.45";
        // 1234 doesn't fit in 8 bits, so this row fails if the build is read from the lowest byte
        // alone.
        QTest::newRow("large build") << quint32((1u << 24) | 1234u) << "1.0.1234";
        QTest::newRow("all bits") << quint32(0xFFFFFFFFu) << "255.255.65535";
    }

    void versionText()
    {
        QFETCH(quint32, version);
        QFETCH(QString, text);
        QCOMPARE(About::versionText(version), text);
    }

    // A missing file, a missing key and an unreadable value all lead to version 0, shown as
    // 0.0.00. In the last row 16908291 = 1 x 2^24 + 2 x 2^16 + 3, hence 1.2.03.
    void versionFromConfigIni_data()
    {
        QTest::addColumn<QString>("contents"); // empty: no file
        QTest::addColumn<QString>("line");
        QTest::newRow("no file") << QString() << "VozaVUDTesterTool Version 0.0.00";
        QTest::newRow("no key") << "[General]\nother=1\n" << "VozaVUDTesterTool Version 0.0.00";
        QTest::newRow("not a number") << "[General]\nversion=abc\n"
                                      << "VozaVUDTesterTool Version 0.0.00";
        QTest::newRow("version") << "[General]\nversion=16908291\n"
                                 << "VozaVUDTesterTool Version 1.2.03";
    }

    void versionFromConfigIni()
    {
        QFETCH(QString, contents);
        QFETCH(QString, line);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // A null string means that no file is written. An empty but non-null string would create
        // an empty file, which is another case.
        if (!contents.isNull()) {
            QFile f(dir.filePath("config.ini"));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(contents.toUtf8());
        }
        const QString old = QDir::currentPath();
        // showVersion() finds config.ini through the current directory, so the test moves into its
        // temporary one for the duration of the call.
        QVERIFY(QDir::setCurrent(dir.path()));
        About about;
        about.showVersion();
        // Restored before the comparisons, because a failing one returns at once and would leave
        // the following tests in a directory that is about to be deleted.
        QDir::setCurrent(old);
        QCOMPARE(about.findChild<QLabel *>("label_2")->text(), line);
        QCOMPARE(about.findChild<QLabel *>("label")->styleSheet(),
                 QString("image: url(:/image/1.webp);"));
        QCOMPARE(about.size(), QSize(580, 317));
        // Equal minimum and maximum sizes mean that the window can't be resized.
        QCOMPARE(about.minimumSize(), about.maximumSize());
        QCOMPARE(about.windowModality(), Qt::ApplicationModal);
    }
};

// Creates a full QApplication, since these tests show widgets and run modal event loops.
QTEST_MAIN(tst_CommonDialogs)
#include "tst_commondialogs.moc"
