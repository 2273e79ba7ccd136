#pragma once
// A simulated bus for the tests of the detail views: one module of each kind the views treat
// apart, on an adapter running in its own thread.
#include "../adapter/BusFixture.h"

#include "model/SlaveFactory.h"
#include "views/detail/SlaveInfoView.h"

#include <QTabWidget>

Q_DECLARE_METATYPE(SimModule)

namespace DetailBus {

constexpr quint16 CodeControlMode = 0x3112;

inline const SimModule di = busModule(1, CodeDI16, 1, area(0, 16));
inline const SimModule dio = busModule(3, CodeDIO8, 3, area(16, 8), area(0, 8)); // channels 4 or 8
inline const SimModule controlMode = busModule(4, CodeControlMode, 4, area(96, 8), area(80, 8));
inline const SimModule ai = busModule(5, CodeAI4, 5, area(32, 4)); // 4 x 16 bits
inline const SimModule ao = busModule(6, CodeAO4, 6, 0, area(16, 4));
inline const SimModule dout = busModule(7, CodeDO16, 7, 0, area(100, 16));

inline QList<SimModule> modules() { return {di, dio, controlMode, ai, ao, dout}; }

// A module of the library that is on no bus: offline, as the views see it.
inline std::unique_ptr<Slave> offBusModule(quint16 code)
{
    return std::unique_ptr<Slave>(SlaveFactory::createSlave(QStringLiteral("#0000%1").arg(code, 4, 16, QLatin1Char('0')).toUpper(), 8));
}

// A child of the pages the view shows now, not of pages waiting for deletion.
template <typename T>
T *shown(QTabWidget *view, const QString &name = QString())
{
    for (int i = 0; i < view->count(); ++i) {
        QWidget *page = view->widget(i);
        if (!page)
            continue;
        if (auto *self = qobject_cast<T *>(page); self && (name.isEmpty() || page->objectName() == name))
            return self;
        if (T *child = page->findChild<T *>(name))
            return child;
    }
    return nullptr;
}

inline QStringList tabTitles(QTabWidget *view)
{
    QStringList titles;
    for (int i = 0; i < view->count(); ++i)
        titles << view->tabText(i);
    return titles;
}

inline void show(SlaveInfoView &view, Slave *module, int staticAdapter = 0)
{
    view.showSlave(module, module ? module->itemGroups() : nullptr, 0, staticAdapter);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace DetailBus
