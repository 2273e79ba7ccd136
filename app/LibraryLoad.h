#pragma once
#include <QList>
#include <QObject>
#include <QPointer>

#include <atomic>
#include <functional>

class QThread;
class QTimer;

// Loads the device library of ./Xml in a worker thread while the window is already shown. The
// library publishes its new list as a whole when the load ends, so every reader sees the old list
// or the new one; work that needs the library (a new adapter tab) waits for the load's end.
class LibraryLoad : public QObject
{
    Q_OBJECT
public:
    static LibraryLoad *instance();
    ~LibraryLoad() override;

    // Starts a load; one asked for while a load runs follows it, so the files copied in meanwhile
    // are read too.
    void start();
    bool isRunning() const { return m_thread != nullptr; }
    // Runs f in the GUI thread once no load runs (at once when none does), unless context is gone.
    void whenLoaded(QObject *context, std::function<void()> f);
    // Blocks until a running load has ended (the program's end only).
    void wait();

    // How often the progress is reported while a load runs.
    static constexpr int ProgressMs = 100;

signals:
    // Description files read so far of those the load found.
    void progress(int done, int total);
    void finished();

private:
    LibraryLoad();
    void onThreadFinished();
    void reportProgress();

    QThread *m_thread = nullptr;
    QTimer *m_progress;
    bool m_again = false;
    int m_total = 0;
    std::atomic<int> m_done{0};
    QList<QPair<QPointer<QObject>, std::function<void()>>> m_waiting;
};
