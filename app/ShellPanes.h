#pragma once
#include <QWidget>

class QTreeWidget;
class StandInProjectTree;

// The left pane of the main window: the project tree of the open adapters.
class ProjectTreePane : public QWidget
{
    Q_OBJECT
public:
    explicit ProjectTreePane(QWidget *parent = nullptr);
    StandInProjectTree *tree() const { return m_tree; }

private:
    StandInProjectTree *m_tree;
};

// The right pane: the module library, rebuilt from a snapshot of the device library.
class LibraryTreePane : public QWidget
{
    Q_OBJECT
public:
    explicit LibraryTreePane(QWidget *parent = nullptr);
    void reload();
    QTreeWidget *tree() const { return m_tree; }

private:
    QTreeWidget *m_tree;
};
