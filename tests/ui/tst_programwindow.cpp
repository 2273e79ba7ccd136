#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

// Starts the simulated program on a virtual X server of its own and waits for its main window.
class tst_ProgramWindow : public QObject
{
    Q_OBJECT
private slots:
    void programShowsItsWindow()
    {
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        const QString xwininfo = QStandardPaths::findExecutable(QStringLiteral("xwininfo"));
        if (xvfb.isEmpty() || xwininfo.isEmpty())
            QSKIP("Xvfb or xwininfo is not installed");
        const int number = 90 + int(QCoreApplication::applicationPid() % 100);
        const QString display = QStringLiteral(":%1").arg(number);
        QProcess server;
        server.start(xvfb, {display, QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("1280x800x24"),
                            QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        QVERIFY(server.waitForStarted(5000));
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number)), 10000);

        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), display);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("VOZAVUD_SIM_BUS"), QStringLiteral(VOZAVUD_SOURCE_DIR "/sim/sample-bus.json"));
        env.insert(QStringLiteral("VOZAVUD_NO_CRASH_HANDLER"), QStringLiteral("1"));
        // The X client library duplicates strings of its own that are not NUL-terminated within
        // the length it passes; the strict string check of a sanitizer build reports that as an
        // overflow in the library, not in the program.
        if (env.contains(QStringLiteral("ASAN_OPTIONS")))
            env.insert(QStringLiteral("ASAN_OPTIONS"),
                       env.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":strict_string_checks=0"));
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::MergedChannels);
        QTemporaryDir elsewhere; // started from another folder: the program moves to its own
        program.setWorkingDirectory(elsewhere.path());
        program.start(QStringLiteral(PROGRAM_SIM_PATH), QStringList());
        QVERIFY(program.waitForStarted(5000));

        auto windowShown = [&] {
            QProcess info;
            info.start(xwininfo, {QStringLiteral("-root"), QStringLiteral("-tree"), QStringLiteral("-display"), display});
            info.waitForFinished(5000);
            return QString::fromUtf8(info.readAllStandardOutput()).contains(QStringLiteral("\"VozaVUDTesterTool\""));
        };
        const bool shown = QTest::qWaitFor(windowShown, 20000);
        const QString output = QString::fromUtf8(program.readAll());
        program.kill();
        program.waitForFinished(5000);
        server.terminate();
        server.waitForFinished(5000);
        QVERIFY2(shown, qPrintable(output.right(2000)));
        QVERIFY(QDir(elsewhere.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
    }
};

QTEST_GUILESS_MAIN(tst_ProgramWindow)
#include "tst_programwindow.moc"
