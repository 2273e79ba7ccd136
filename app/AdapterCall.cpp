#include "app/AdapterCall.h"

#include "adapter/Adapter.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

namespace {

// Travels with the queued work. Its end, after the work ran or when the adapter dropped the work
// unrun, is what answers the request, so a request is answered exactly once either way.
struct Pending
{
    QPointer<QObject> context;
    std::function<void(bool)> done;
    bool ran = false;
    ~Pending()
    {
        AdapterCall::toGui(std::move(context), [done = std::move(done), ran = ran] { done(ran); });
    }
};

} // namespace

void AdapterCall::toGui(QPointer<QObject> context, std::function<void()> f)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return;
    QMetaObject::invokeMethod(
        app,
        [context = std::move(context), f = std::move(f)] {
            if (context)
                f();
        },
        Qt::QueuedConnection);
}

bool AdapterCall::post(Adapter *adapter, QObject *context, std::function<void()> work,
                       std::function<void(bool ran)> done)
{
    if (!adapter || adapter->isClosing())
        return false;
    QThread *t = adapter->thread();
    if (!t || t == QThread::currentThread() || !t->isRunning())
        return false;
    auto pending = std::make_shared<Pending>();
    pending->context = context;
    pending->done = std::move(done);
    // Raised before the post, so a refresh round under way gives way by its next station read and
    // the work, queued behind it, runs then instead of after the whole round.
    adapter->noteRequestWaiting();
    const bool posted = QMetaObject::invokeMethod(
        adapter,
        [adapter, pending = std::move(pending), work = std::move(work)]() mutable {
            adapter->noteRequestTaken();
            work();
            pending->ran = true;
            pending.reset();
        },
        Qt::QueuedConnection);
    if (!posted)
        adapter->noteRequestTaken();
    return posted;
}

bool AdapterCall::afterCommands(Adapter *adapter, QObject *context, std::function<void(bool ran)> done)
{
    if (!adapter)
        return false;
    auto pending = std::make_shared<Pending>();
    pending->context = context;
    pending->done = std::move(done);
    // A refused marker is dropped unrun, which answers false.
    return adapter->enqueueUserCommand(
        [pending = std::move(pending)]() mutable {
            pending->ran = true;
            pending.reset();
        },
        nullptr);
}
