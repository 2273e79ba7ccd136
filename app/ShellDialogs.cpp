/*
 * Creates each window, connects the caller's callbacks, passes in its data and then shows it. Most
 * dialogs are locals that live until UiNotify::exec returns. The exceptions are the description
 * import, which is allocated on the heap and merely shown, and the batch window, which is returned
 * to the caller.
 */
#include "app/ShellDialogs.h"

#include "widgets/dialogs/About.h"
#include "tools/defaults/DefaultParameterDialog.h"
#include "tools/defaults/UserDefaultApplyController.h"
#include "model/DeviceXmlLodaing.h"
#include "tools/batch/BatchConfigDialog.h"
#include "tools/autoconfig/AutoConfigView.h"
#include "tools/createslave/CreateSlaveView.h"
#include "tools/looptime/LoopTimeView.h"
#include "tools/repair/UnAllocation.h"
#include "tools/xmlimport/XMLConfig.h"
#include "upgrade/FirmwareBurning.h"
#include "widgets/UiNotify.h"

#include <QPointer>

namespace ShellDialogs {

bool unsavedWorkLeaveAnyway(QWidget *parent)
{
    return UiNotify::quitWarning(parent, QObject::tr("警告"), QObject::tr("请先保存组态!"), 210);
}

void autoAddress(QWidget *parent, quint16 input, quint16 output, const std::function<void()> &onConfirm)
{
    AutoConfigView dialog(parent);
    // The dialog is its own context object, so the connection ends with it. The connection holds a
    // copy of onConfirm, not the reference.
    QObject::connect(&dialog, &AutoConfigView::sigAutoConfigAdd, &dialog, onConfirm);
    dialog.setCapacities(input, output);
    UiNotify::exec(&dialog);
}

void addModule(QWidget *parent, const std::function<void(int, QByteArray)> &onCreate,
               const std::function<QList<Slave *>()> &existing)
{
    CreateSlaveView dialog(parent);
    dialog.setExistingModules(existing);
    QObject::connect(&dialog, &CreateSlaveView::sigCreateSlave, &dialog, onCreate);
    UiNotify::exec(&dialog);
}

void loopTime(QWidget *parent, float baseTime, float perByteTime, unsigned packed)
{
    LoopTimeView dialog(parent);
    dialog.baseTime = baseTime;
    dialog.perByteTime = perByteTime;
    dialog.setBitCounts(packed);
    UiNotify::exec(&dialog);
}

bool stationRepair(QWidget *parent, const RepeatSidTaskList &snapshot,
                   const std::function<void(RepeatSidTaskList)> &onSend)
{
    UnAllocation dialog(parent);
    QObject::connect(&dialog, &UnAllocation::sigSetRepeatSid, &dialog, onSend);
    // The dialog judges the snapshot itself; on a refusal it is destroyed here without having been
    // run.
    if (!dialog.setDevices(snapshot))
        return false;
    UiNotify::exec(&dialog);
    return true;
}

void firmwareUpgrade(const std::function<void(bool)> &onUpgradeMark, const std::function<QStringList()> &sessionSerials)
{
    // The mark's connection below has no context object and lasts until the QObject part of this
    // local is destroyed. onUpgradeMark can therefore still run after exec returns, while the
    // function is being left, and what it captures must be valid until then.
    FirmwareBurning dialog(nullptr);
    dialog.setSessionSerials(sessionSerials);
    // Its destructor stops every upgrade and gives the mark back with false.
    QObject::connect(&dialog, &FirmwareBurning::sigCloseUpgrade, onUpgradeMark);
    UiNotify::exec(&dialog);
}

void importDescriptions(QWidget *parent, const std::function<void()> &onLoaded)
{
    // show() returns at once, so a local dialog would vanish at the end of this function.
    // WA_DeleteOnClose frees the heap object when the user closes it.
    auto *dialog = new XMLConfig(parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(dialog, &XMLConfig::sigLoadXML, dialog, onLoaded);
    dialog->loadLibraryTree();
    dialog->show();
}

void editDefaults(QWidget *parent, const std::function<QList<Adapter *>()> &adapters)
{
    DefaultParameterDialog dialog(DeviceXmlLodaing::instance()->libraries(), parent);
    // An apply run may outlast the editor, so the lambdas hold a QPointer, which turns null when
    // the dialog is destroyed, instead of a plain pointer.
    QPointer<DefaultParameterDialog> guard(&dialog);
    QObject::connect(&dialog, &DefaultParameterDialog::sigUserDefaultSaved, &dialog,
                     [guard, parent, adapters](UserDefaultStore::Model model, UserDefaultStore::Values values) {
                         // Each save gets its own controller, parented to the outer window and not
                         // to the dialog, so closing the editor does not destroy a run in
                         // progress.
                         auto *apply = new UserDefaultApplyController(parent);
                         QObject::connect(apply, &UserDefaultApplyController::finished, guard.data(), [guard] {
                             if (guard)
                                 guard->setSyncRunning(false);
                         });
                         // Started after finished is connected, so a run that ends inside start()
                         // still resets the dialog's running state.
                         apply->start(model, values, adapters());
                     });
    UiNotify::exec(&dialog);
}

QWidget *batchConfig(Slave *reference, const QList<Slave *> &modules, QWidget *parent)
{
    // Returned without being shown; with a null parent the caller also has to delete it.
    return new BatchConfigDialog(reference, modules, parent);
}

void about()
{
    About box(nullptr);
    box.showVersion();
    UiNotify::exec(&box);
}

} // namespace ShellDialogs
