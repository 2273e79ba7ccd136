/*
 * Shows device libraries as a tree and turns a click on a row into a signal carrying the text of
 * its column 1.
 */
#include "tools/createslave/CreateModel.h"

#include "tools/LibraryTree.h"

#include "ui_CreateModel.h"

CreateModel::CreateModel(QWidget *parent) : QWidget(parent), ui(new Ui::CreateModel)
{
    ui->setupUi(this);
}

CreateModel::~CreateModel()
{
    delete ui;
}

QTreeWidget *CreateModel::tree() const
{
    return ui->treeWidget;
}

void CreateModel::addLibrary(const QString &manufacturer, const QMap<QString, ZarnBaseXML::ModulePtr> &modules)
{
    ui->treeWidget->setHeaderHidden(true);
    auto *library = new QTreeWidgetItem();
    library->setText(0, manufacturer);
    library->setSizeHint(0, QSize(100, 32));
    // Inserting at index 0 puts the library added last at the top.
    ui->treeWidget->insertTopLevelItem(0, library);
    LibraryTree::appendClassGroups(library, modules, 1);
}

void CreateModel::on_treeWidget_itemClicked(QTreeWidgetItem *item, int)
{
    // Library rows get no text in column 1, so they emit an empty ident.
    if (item)
        emit sigClickedItem(item->text(1));
}
