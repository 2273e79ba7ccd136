#pragma once
#include <QByteArray>
#include <QString>

class AdapterSession;
class QObject;
class SettingRegisterData;
class Slave;

// The one way to open an IO test window, used by the module card and the topology drawing.
// At most one window is open per module of an adapter: the windows are kept by adapter and
// module UUID, so two adapters with the same station and model never share one, and the title
// names the adapter.
namespace IoTestWindows {

// Checks the module (message boxes for a missing or offline module, nothing while a reset of its
// adapter runs), then opens its window, wired to the module and to dataTest(). Returns the new
// window, or nullptr when it was refused or a window for the module is open already.
SettingRegisterData *open(AdapterSession *adapter, Slave *module);
// The same for a caller that knows the adapter only as an object and a name.
SettingRegisterData *open(const QObject *adapterKey, const QString &adapterName, Slave *module);

// The open window of a module, or nullptr.
SettingRegisterData *find(const QObject *adapterKey, const QByteArray &uuid);
// Closes the module's window, if one is open (the module went offline or away).
void close(const QObject *adapterKey, const QByteArray &uuid);
int openCount();

QString windowTitle(const QString &adapterName, int station, const QString &model);

// The data-test handler: the window's sigSlaveDataTest makes the module send its outputs
// (Slave::sigSetWriteIO) and then name the input station that reports back
// (Slave::sigReadChannel with the same arguments). Nothing while the module is gone or a reset
// of its adapter runs.
void dataTest(Slave *module, int station, int share, int channel);
void connectDataTest(SettingRegisterData *window, Slave *module);

} // namespace IoTestWindows
