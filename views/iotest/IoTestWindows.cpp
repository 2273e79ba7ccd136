/*
 * Keeps one process-wide table of open test windows, keyed by adapter address and module UUID.
 * open() checks the module, refuses a second window for the same key, then registers, wires and
 * shows the new one; the entry goes when the window closes or is destroyed. Test requests run from
 * the window's signal through dataTest() to the module's own signals. The table has no lock, and
 * like the widgets it points to it belongs to the GUI thread.
 */
#include "views/iotest/IoTestWindows.h"

#include "adapter/AdapterSession.h"
#include "model/Slave.h"
#include "views/iotest/SettingRegisterData.h"
#include "widgets/UiNotify.h"

#include <QCoreApplication>
#include <QHash>
#include <QPair>
#include <QPointer>

namespace IoTestWindows {

namespace {

using Key = QPair<quintptr, QByteArray>;

// Each entry carries a serial of its own, so a window's close and destroyed handlers drop their
// own entry by a value they captured: a window being destroyed is no longer one to look at.
struct Entry {
    QPointer<SettingRegisterData> window;
    quint64 serial = 0;
};

QHash<Key, Entry> &windows()
{
    static QHash<Key, Entry> open;
    return open;
}

quint64 nextSerial()
{
    static quint64 serial = 0;
    return ++serial;
}

Key keyOf(const QObject *adapterKey, const QByteArray &uuid)
{
    // The adapter serves as a number only and is not dereferenced here; a null adapter gives 0.
    return Key(quintptr(adapterKey), uuid);
}

void forget(const Key &key, quint64 serial)
{
    auto it = windows().find(key);
    // Both handlers can run for one window. If window 5 has closed and window 6 took the key
    // before 5 is destroyed, the late call with serial 5 finds 6 and leaves it alone.
    if (it != windows().end() && it.value().serial == serial)
        windows().erase(it);
}

QString tr(const char *text) { return QCoreApplication::translate("IoTestWindows", text); }

} // namespace

QString windowTitle(const QString &adapterName, int station, const QString &model)
{
    const QString module = tr("站号:%1  类型:%2").arg(QString::number(station), model);
    return adapterName.isEmpty() ? module : QStringLiteral("%1  %2").arg(adapterName, module);
}

SettingRegisterData *find(const QObject *adapterKey, const QByteArray &uuid)
{
    const auto it = windows().constFind(keyOf(adapterKey, uuid));
    // An entry may still exist when its window has died; the QPointer then gives nullptr, the same
    // answer as no entry.
    return it == windows().constEnd() ? nullptr : it.value().window.data();
}

void close(const QObject *adapterKey, const QByteArray &uuid)
{
    if (SettingRegisterData *window = find(adapterKey, uuid))
        window->close();
}

int openCount()
{
    int n = 0;
    for (const auto &w : qAsConst(windows()))
        n += w.window.isNull() ? 0 : 1;
    return n;
}

void dataTest(Slave *module, int station, int share, int channel)
{
    if (!module || module->isResetBusy())
        return;
    emit module->sigSetWriteIO();
    emit module->sigReadChannel(station, share, channel);
}

void connectDataTest(SettingRegisterData *window, Slave *module)
{
    const QPointer<Slave> guarded(module);
    QObject::connect(window, &SettingRegisterData::sigSlaveDataTest, window,
                     [guarded](int station, int share, int channel) {
                         dataTest(guarded.data(), station, share, channel);
                     });
}

SettingRegisterData *open(AdapterSession *adapter, Slave *module)
{
    return open(adapter ? adapter->sessionObject() : nullptr, adapter ? adapter->displayName() : QString(), module);
}

SettingRegisterData *open(const QObject *adapterKey, const QString &adapterName, Slave *module)
{
    if (!module) {
        UiNotify::about(nullptr, tr("警告"), tr("站点数据异常!"));
        return nullptr;
    }
    if (module->isResetBusy())
        return nullptr;
    if (!module->isStatusOnline()) {
        UiNotify::about(nullptr, tr("提示"), tr("站点不存在，不可操作!"));
        return nullptr;
    }
    const Key key = keyOf(adapterKey, module->uuid());
    // An open window is neither raised nor returned: the caller gets nullptr, as for a refusal,
    // and can use find() to tell them apart.
    if (find(adapterKey, key.second))
        return nullptr;

    auto *window = new SettingRegisterData(
        windowTitle(adapterName, module->stationNumber(), module->modelName()));
    const quint64 serial = nextSerial();
    windows().insert(key, Entry{window, serial});
    QObject::connect(window, &SettingRegisterData::sigClosed, [key, serial] { forget(key, serial); });
    // This covers a window deleted without a close event; after a normal close its entry has
    // already gone.
    QObject::connect(window, &QObject::destroyed, [key, serial] { forget(key, serial); });
    QObject::connect(module, &Slave::sigShareChannel2, window, &SettingRegisterData::onShareChannel);
    QObject::connect(module, &Slave::sigDelete, window, &SettingRegisterData::onDeleteSlave);
    connectDataTest(window, module);
    window->setSlave(module);
    window->show();
    return window;
}

} // namespace IoTestWindows
