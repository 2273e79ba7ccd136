#pragma once
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

class Adapter;

// Requests from the GUI thread into an adapter's thread that never wait for it: the work is
// queued on the adapter's thread and its outcome comes back as a call in the GUI thread.
namespace AdapterCall {
// Queues work on the adapter's thread; once it has run (or can no longer run because the adapter
// went away first), done(ran) is called in the GUI thread, unless context is gone by then.
// Refused (false, neither is called) unless the adapter exists and is not closing, and its thread
// exists, runs and is not the calling thread.
bool post(Adapter *adapter, QObject *context, std::function<void()> work, std::function<void(bool ran)> done);

// The same with a value: work's result is handed to done (a default value when it did not run).
template <typename T>
bool request(Adapter *adapter, QObject *context, std::function<T()> work, std::function<void(bool ran, T)> done)
{
    auto result = std::make_shared<T>();
    return post(
        adapter, context, [result, work = std::move(work)] { *result = work(); },
        [result, done = std::move(done)](bool ran) { done(ran, ran ? std::move(*result) : T()); });
}

// Calls f in the GUI thread later, unless context is gone by then. Any thread.
void toGui(QPointer<QObject> context, std::function<void()> f);

// Calls done(true) in the GUI thread once every command queued on the adapter before this call
// has run (a marker command behind them), done(false) when the queue refused the marker or
// dropped it. False when refused; without an adapter false and done is not called.
bool afterCommands(Adapter *adapter, QObject *context, std::function<void(bool ran)> done);
} // namespace AdapterCall
