#pragma once
#include <QMainWindow>
#include <QVariant>

class ProjectViewSink;
class QCloseEvent;
class TabWidget;

namespace Ui {
class MainWindow;
}

// The application's only top-level window: project tree, adapter tabs and module library side by
// side, four menus and a tool bar. Closing it never leaves a bus forced or unsaved work behind
// without the user's word.
class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    TabWidget *tabs() const;
    // The address unit of "./setByte.ini" (true: byte).
    static bool readByteFlag();
    // Loads the device library of ./Xml without blocking the window (call once it is shown); the
    // status bar shows the progress and the library panel fills when the load ends.
    void startLibraryLoad();
    // True only for a true value: a bool, "true" in any case, or a number other than 0.
    static bool isTrueSetting(const QVariant &value);

public slots:
    void on_action_4_triggered();
    void on_action_5_triggered();
    void on_action_6_triggered();
    void on_action_7_triggered();
    void on_action_8_triggered();
    void on_action_11_triggered();
    void on_action_12_triggered();
    void on_action_13_triggered();
    void on_action_14_triggered();
    void on_action_15_triggered();
    void on_action_16_triggered();
    void on_action_17_triggered();
    void on_actionEditDefaultParameters_triggered();
    void on_tabWidget_tabCloseRequested(int index);
    void onXMLLoad();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void initWindow();
    int selectedAdapter() const;
    Ui::MainWindow *ui;
    ProjectViewSink *m_tree;
};
