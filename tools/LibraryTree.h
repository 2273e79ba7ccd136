#pragma once
#include "model/ZarnBaseXML.h"

#include <QMap>
#include <QString>

class QTreeWidgetItem;

namespace LibraryTree {

// Hangs the modules of one library under `library`, grouped by class in the order DI, DO, DIO,
// DIDO, AI, AO, AIO, AIAO; only groups that receive a module are attached, and modules of any
// other class are left out. Each module row shows its type text; with identColumn >= 0 the row
// also keeps the module ident in that column.
void appendClassGroups(QTreeWidgetItem *library, const QMap<QString, ZarnBaseXML::ModulePtr> &modules,
                       int identColumn = -1);

} // namespace LibraryTree
