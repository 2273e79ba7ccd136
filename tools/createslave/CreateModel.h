#pragma once
#include "model/ZarnBaseXML.h"

#include <QMap>
#include <QString>
#include <QWidget>

class QTreeWidget;
class QTreeWidgetItem;

namespace Ui {
class CreateModel;
}

// The module types of the device library as a tree of library, class group and module; a click on
// a module row names its ident.
class CreateModel : public QWidget
{
    Q_OBJECT
public:
    explicit CreateModel(QWidget *parent = nullptr);
    ~CreateModel() override;

    void addLibrary(const QString &manufacturer, const QMap<QString, ZarnBaseXML::ModulePtr> &modules);
    QTreeWidget *tree() const;

signals:
    // The module ident of the clicked row; empty for library and group rows.
    void sigClickedItem(QString ident);

private slots:
    void on_treeWidget_itemClicked(QTreeWidgetItem *item, int column);

private:
    Ui::CreateModel *ui;
};
