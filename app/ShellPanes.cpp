/*
 * Wraps one tree widget per pane in a layout without margins. The project pane only hosts its tree
 * and adds no rows to it, while the library pane fills its own from the device library whenever
 * reload() is called.
 */
#include "app/ShellPanes.h"

#include "app/StandIns.h"
#include "model/DeviceXmlLodaing.h"

#include <QTreeWidget>
#include <QVBoxLayout>

ProjectTreePane::ProjectTreePane(QWidget *parent) : QWidget(parent), m_tree(new StandInProjectTree(this))
{
    setObjectName(QStringLiteral("ProjectView"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_tree->setObjectName(QStringLiteral("treeWidget"));
    m_tree->setStyleSheet(QStringLiteral("QTreeWidget{border:1px solid #E6E6E6;background:#F9F9F9;}"));
    layout->addWidget(m_tree);
}

LibraryTreePane::LibraryTreePane(QWidget *parent) : QWidget(parent), m_tree(new QTreeWidget(this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_tree->setHeaderHidden(true);
    layout->addWidget(m_tree);
}

// The constructor leaves the tree empty, so this has to run once before modules appear. Each call
// deletes the old items, which invalidates item pointers kept from before and loses the selection.
void LibraryTreePane::reload()
{
    m_tree->clear();
    auto *root = new QTreeWidgetItem(m_tree);
    root->setText(0, QStringLiteral("Product Center"));
    // A copy: a reload swaps the library under its lock and never changes this one.
    const QList<ZarnBaseXML::DeviceLibrary> libraries = DeviceXmlLodaing::instance()->librariesSnapshot();
    for (const ZarnBaseXML::DeviceLibrary &library : libraries) {
        for (const auto &module : library.modules) {
            if (!module)
                continue;
            auto *item = new QTreeWidgetItem(root);
            item->setText(0, module->typeText);
            // Plain strings stored under DecorationRole in columns 2, 4, 5 and 6, beside the
            // visible text in column 0. Code that reads a module row must ask for the same column
            // and role.
            item->setData(2, Qt::DecorationRole, QStringLiteral("Slave"));
            item->setData(4, Qt::DecorationRole, module->typeText);
            item->setData(5, Qt::DecorationRole, module->moduleIdent);
            item->setData(6, Qt::DecorationRole, module->moduleClass);
        }
    }
    root->setExpanded(true);
}
