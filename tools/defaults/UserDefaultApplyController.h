#pragma once
#include "defaults/core/UserDefaultStore.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QStringList>

class Adapter;

// Pushes one freshly saved set of user defaults to the modules of every given adapter, one task
// per adapter, and tells the user once at the end that the defaults are saved, or what did not
// complete. Deletes itself after finishing.
class UserDefaultApplyController : public QObject
{
    Q_OBJECT
public:
    explicit UserDefaultApplyController(QObject *parent = nullptr);

    void start(const UserDefaultStore::Model &model, const UserDefaultStore::Values &values,
               const QList<Adapter *> &adapters);

    qulonglong id() const { return batchId; }
    bool isFinished() const { return finishedFlag; }
    QStringList failureTexts() const { return failures; }
    int pendingCount() const { return pending.size(); }

signals:
    void finished();

private:
    void onAdapterAnswered(QObject *adapter, qulonglong batch, const QStringList &adapterFailures);
    void onAdapterGone(QObject *adapter);
    void finish();

    qulonglong batchId;
    // Adapters whose answer is awaited. An adapter may be gone by the time its notice arrives, so
    // the set holds addresses to compare, never objects to use.
    QSet<QObject *> pending;
    QStringList failures;
    int adaptersAsked = 0;
    bool finishedFlag = false;
};
