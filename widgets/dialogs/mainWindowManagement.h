#pragma once
#include <QObject>

class Loading;
class ProductView;
class ProjectView;
class TabWidget;
class QWidget;

// Where the controllers, modules, tabs and trees reach the shell's single windows. The main window
// fills it once while it builds itself; everyone else only reads it, from the GUI thread.
class mainWindowManagement : public QObject
{
    Q_OBJECT
public:
    static mainWindowManagement *instance();

    Loading *loading = nullptr;
    QWidget *mainWindow = nullptr;
    TabWidget *tabWidget = nullptr;
    ProjectView *projectView = nullptr;
    ProductView *productView = nullptr;

private:
    mainWindowManagement() = default;
};
