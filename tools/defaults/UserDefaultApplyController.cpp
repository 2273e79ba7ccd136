#include "tools/defaults/UserDefaultApplyController.h"

#include "adapter/Adapter.h"
#include "widgets/UiNotify.h"

#include <QPointer>
#include <QWidget>

#include <memory>

namespace {
// Touched in the GUI thread only.
qulonglong g_lastBatchId = 0;

// Lowers the adapter's outside-work counter for a task that is dropped without running (refused,
// or discarded by a closing adapter). The guarded pointer is cleared before an adapter that is
// being destroyed drops its queued events, so a dying adapter is never touched.
struct ExternalTask
{
    QPointer<Adapter> adapter;
    bool ran = false;
    ~ExternalTask()
    {
        if (!ran && adapter)
            adapter->endExternalTask();
    }
};
} // namespace

UserDefaultApplyController::UserDefaultApplyController(QObject *parent) : QObject(parent), batchId(++g_lastBatchId)
{
}

void UserDefaultApplyController::start(const UserDefaultStore::Model &model, const UserDefaultStore::Values &values,
                                       const QList<Adapter *> &adapters)
{
    QByteArray patch;
    QByteArray mask;
    QString error;
    if (!UserDefaultStore::buildPatch(model, values, &patch, &mask, &error)) {
        failures << error;
        finish();
        return;
    }
    const QString libraryId = model.libraryId;
    const QString moduleIdent = model.moduleIdent;
    const QString signature = model.configSignature;
    const qulonglong batch = batchId;
    for (Adapter *adapter : adapters) {
        QObject *key = adapter;
        if (!adapter || pending.contains(key))
            continue;
        pending.insert(key);
        ++adaptersAsked;
        connect(adapter, &Adapter::sigUserDefaultsApplied, this,
                [this, key](qulonglong id, int, QStringList adapterFailures) {
                    onAdapterAnswered(key, id, adapterFailures);
                });
        connect(adapter, &QObject::destroyed, this, [this, key] { onAdapterGone(key); });
        adapter->beginExternalTask();
        auto task = std::make_shared<ExternalTask>();
        task->adapter = adapter;
        const bool queued = adapter->enqueueUserCommand(
            [adapter, task, libraryId, moduleIdent, signature, patch, mask, batch] {
                adapter->onApplyUserDefaults(libraryId, moduleIdent, signature, patch, mask, batch);
                adapter->endExternalTask();
                task->ran = true;
            },
            nullptr);
        task.reset(); // a refused task has been dropped by now and has lowered the counter
        if (!queued) {
            pending.remove(key);
            failures << tr("无法提交适配器默认参数同步任务。");
        }
    }
    if (pending.isEmpty())
        finish();
}

void UserDefaultApplyController::onAdapterAnswered(QObject *adapter, qulonglong batch,
                                                   const QStringList &adapterFailures)
{
    if (batch != batchId || !pending.remove(adapter))
        return;
    failures << adapterFailures;
    if (pending.isEmpty())
        finish();
}

void UserDefaultApplyController::onAdapterGone(QObject *adapter)
{
    if (!pending.remove(adapter))
        return;
    failures << tr("适配器已关闭，设备同步未完成。");
    if (pending.isEmpty())
        finish();
}

void UserDefaultApplyController::finish()
{
    if (finishedFlag)
        return;
    finishedFlag = true;
    emit finished();
    QWidget *owner = qobject_cast<QWidget *>(parent());
    if (!failures.isEmpty()) {
        UiNotify::warning(owner, tr("警告"),
                           tr("默认参数已保存到本地，但设备同步未全部完成：") + QLatin1Char('\n')
                               + failures.join(QLatin1Char('\n')));
    } else {
        // The save and the push end here without a word otherwise, and the editor stays open.
        UiNotify::information(owner, tr("提示"),
                               adaptersAsked > 0 ? tr("默认参数已保存，并已同步到已连接的设备。")
                                                 : tr("默认参数已保存。"));
    }
    deleteLater();
}
