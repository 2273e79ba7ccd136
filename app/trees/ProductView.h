#pragma once
#include <QWidget>

class QTreeWidgetItem;
class MyTreeWidget;

namespace Ui {
class ProductView;
}

// The module library panel: every module description of the device library under one root,
// library after library in load order, each library's modules in ident order.
class ProductView : public QWidget
{
    Q_OBJECT
public:
    // Columns of a module item kept in the decoration role (not shown).
    static constexpr int KindColumn = 2;
    static constexpr int TypeTextColumn = 4;
    static constexpr int IdentColumn = 5;
    static constexpr int ClassColumn = 6;

    explicit ProductView(QWidget *parent = nullptr);
    ~ProductView() override;

    // Rebuilds the tree from a snapshot of the device library.
    void reload();
    void addLibraryModules(QTreeWidgetItem *root);
    MyTreeWidget *tree() const;

public slots:
    void onItemDoubleClick(QTreeWidgetItem *item, int column);

private:
    Ui::ProductView *ui;
};
