#include "app/AdapterCall.h"

#include "adapter/Adapter.h"

#include <QMetaObject>
#include <QSemaphore>
#include <QSharedPointer>
#include <QThread>

bool AdapterCall::blocking(Adapter *adapter, const std::function<void()> &f)
{
    if (!adapter || adapter->isClosing())
        return false;
    QThread *t = adapter->thread();
    if (!t || t == QThread::currentThread() || !t->isRunning())
        return false;
    bool ran = false;
    const bool posted = QMetaObject::invokeMethod(
        adapter,
        [&ran, &f] {
            f();
            ran = true;
        },
        Qt::BlockingQueuedConnection);
    return posted && ran;
}

bool AdapterCall::waitCommandsDone(Adapter *adapter, int timeoutMs)
{
    if (!adapter)
        return false;
    // Shared, so a marker that runs after the wait gave up still has its semaphore.
    QSharedPointer<QSemaphore> done(new QSemaphore(0));
    if (!adapter->enqueueUserCommand([done] { done->release(); }, nullptr))
        return false;
    return done->tryAcquire(1, timeoutMs);
}
