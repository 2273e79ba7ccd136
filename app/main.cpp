/*
 * Starts the program: logging and crash capture come first, so the later steps are covered, then
 * the translation, the HID backend, the window and the library load.
 */
#include "diagnostics/CrashReport.h"
#include "app/HidBackendChoice.h"
#include "app/LibraryLoad.h"
#include "diagnostics/LogOutPut.h"
#include "app/MainWindow.h"
#include "app/QtTranslation.h"

#include <QApplication>
#include <QDebug>
#include <QDir>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // ./Xml, ./SVG and the ini files belong to the program, wherever it was started from.
    QDir::setCurrent(QCoreApplication::applicationDirPath());

    LogOutPut::instance()->installMessageHandler();
    LogOutPut::instance()->removeOldLogs();
    crash::install(QCoreApplication::applicationDirPath() + QStringLiteral("/log/crash_log.txt"));
    qDebug() << "崩溃捕获器已启动";
    installQtTranslation(&app);

    installHidBackend();

    MainWindow window;
    window.show();
    window.startLibraryLoad();
    const int code = app.exec();
    // Runs before the return destroys the window and the application, so both still exist during
    // the wait.
    LibraryLoad::instance()->wait();
    return code;
}
