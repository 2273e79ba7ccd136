/*
 * Loads the XML device library in a worker thread, reports progress on a timer and runs callbacks
 * that waited for the end. A non-null m_thread marks a load in progress: start then only asks for
 * another round, and whenLoaded queues its callback instead of running it at once.
 */
#include "app/LibraryLoad.h"

#include "model/DeviceXmlLodaing.h"

#include <QDir>
#include <QThread>
#include <QTimer>

LibraryLoad *LibraryLoad::instance()
{
    static LibraryLoad load;
    return &load;
}

LibraryLoad::LibraryLoad() : m_progress(new QTimer(this))
{
    m_progress->setInterval(ProgressMs);
    connect(m_progress, &QTimer::timeout, this, &LibraryLoad::reportProgress);
    // Counted in the worker as each file is read; reported by the timer, not once per file.
    connect(
        DeviceXmlLodaing::instance(), &DeviceXmlLodaing::oLoadFileFinish, this,
        [this](DeviceXmlLodaing::ResultType, QString, int) { m_done.fetch_add(1); }, Qt::DirectConnection);
}

LibraryLoad::~LibraryLoad()
{
    wait();
}

void LibraryLoad::start()
{
    // However many starts arrive during a load, they add up to one more round.
    if (m_thread) {
        m_again = true;
        return;
    }
    m_total = QDir(QStringLiteral("./Xml")).entryList(QDir::Files).size();
    m_done = 0;
    m_thread = QThread::create([] { DeviceXmlLodaing::instance()->onLoadXmlFile(); });
    connect(m_thread, &QThread::finished, this, &LibraryLoad::onThreadFinished, Qt::QueuedConnection);
    m_thread->start();
    m_progress->start();
    reportProgress();
}

void LibraryLoad::reportProgress()
{
    emit progress(qMin(m_done.load(), m_total), m_total);
}

void LibraryLoad::onThreadFinished()
{
    QThread *t = m_thread;
    if (!t)
        return;
    // The finished signal comes shortly before the thread has really ended, and deleting a running
    // QThread is fatal.
    t->wait();
    delete t;
    m_thread = nullptr;
    // Waiting callbacks stay queued until the repeated load has ended too.
    if (m_again) {
        m_again = false;
        start();
        return;
    }
    m_progress->stop();
    emit progress(m_total, m_total);
    emit finished();
    // Copied and cleared first, because a callback may call whenLoaded or start again.
    const auto waiting = m_waiting;
    m_waiting.clear();
    for (const auto &w : waiting)
        if (w.first)
            w.second();
}

void LibraryLoad::whenLoaded(QObject *context, std::function<void()> f)
{
    if (!m_thread) {
        f();
        return;
    }
    m_waiting.append({QPointer<QObject>(context), std::move(f)});
}

void LibraryLoad::wait()
{
    if (m_thread)
        m_thread->wait();
}
