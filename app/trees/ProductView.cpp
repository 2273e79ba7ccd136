/*
 * Fills a tree with the modules of the device library. A reload empties the tree, builds a new
 * root outside the widget, hangs one child per module under it and only then attaches it. The data
 * of a module sits in the decoration role of its columns, so a reader has to ask for that role and
 * not for the text.
 */
#include "app/trees/ProductView.h"

#include "model/DeviceXmlLodaing.h"
#include "app/trees/MyTreeWidget.h"
#include "ui_ProductView.h"

#include <algorithm>

ProductView::ProductView(QWidget *parent) : QWidget(parent), ui(new Ui::ProductView)
{
    ui->setupUi(this);
    ui->treeWidget->expandAll();
    // With onItemDoubleClick empty as well, a double click changes nothing.
    ui->treeWidget->setExpandsOnDoubleClick(false);
    connect(ui->treeWidget, &QTreeWidget::itemDoubleClicked, this, &ProductView::onItemDoubleClick);
}

ProductView::~ProductView()
{
    delete ui;
}

MyTreeWidget *ProductView::tree() const
{
    return ui->treeWidget;
}

void ProductView::reload()
{
    ui->treeWidget->clear();
    auto *root = new QTreeWidgetItem;
    root->setText(0, QStringLiteral("Product Center"));
    root->setIcon(0, QIcon(QStringLiteral(":/image/adapter.png")));
    // The width is clamped at 0: a tree 300 wide gives 180, one 100 wide gives 0 instead of -20.
    root->setSizeHint(0, QSize(std::max(0, ui->treeWidget->width() - 120), 35));
    addLibraryModules(root);
    ui->treeWidget->addTopLevelItem(root);
    ui->treeWidget->expandToDepth(0);
    // An invalid index leaves no item current, so no module is preselected.
    ui->treeWidget->setCurrentIndex(QModelIndex());
}

void ProductView::addLibraryModules(QTreeWidgetItem *root)
{
    // A copy: a reload of the library swaps its list and never changes this one.
    const QList<ZarnBaseXML::DeviceLibrary> libraries = DeviceXmlLodaing::instance()->libraries();
    const QIcon icon(QStringLiteral(":/image/mslave.png"));
    for (const ZarnBaseXML::DeviceLibrary &library : libraries) {
        for (const ZarnBaseXML::ModulePtr &module : library.modules) {
            if (!module)
                continue;
            auto *item = new QTreeWidgetItem;
            item->setText(0, module->typeText);
            item->setIcon(0, icon);
            item->setSizeHint(0, QSize(100, 25));
            item->setData(KindColumn, Qt::DecorationRole, QStringLiteral("Slave"));
            item->setData(TypeTextColumn, Qt::DecorationRole, module->typeText);
            item->setData(IdentColumn, Qt::DecorationRole, module->moduleIdent);
            item->setData(ClassColumn, Qt::DecorationRole, module->moduleClass);
            root->addChild(item);
        }
    }
}

void ProductView::onItemDoubleClick(QTreeWidgetItem *, int) {}
