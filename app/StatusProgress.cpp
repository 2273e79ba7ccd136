/*
 * Keeps the steps of each running piece of work in a table by key and redraws the one bar from
 * their sums after every change.
 */
#include "app/StatusProgress.h"

#include <QHash>
#include <QPointer>
#include <QProgressBar>

namespace {

struct Steps
{
    int done = 0;
    int total = 0;
};

QPointer<QProgressBar> g_bar;
QHash<const void *, Steps> g_work;

void show()
{
    if (!g_bar)
        return;
    if (g_work.isEmpty()) {
        g_bar->hide();
        return;
    }
    qint64 done = 0;
    qint64 total = 0;
    for (const Steps &s : qAsConst(g_work)) {
        done += s.done;
        total += s.total;
    }
    // The bar counts in thousandths, so any total fits its int range.
    g_bar->setRange(0, 1000);
    // The total is above 0 because progress() removes entries without steps. With 3 of 10 and 1 of
    // 30 running, 4 * 1000 / 40 gives 100.
    g_bar->setValue(int(done * 1000 / total));
    g_bar->show();
}

} // namespace

void StatusProgress::setBar(QProgressBar *bar)
{
    g_bar = bar;
    show();
}

void StatusProgress::progress(const void *key, int done, int total)
{
    if (total <= 0) {
        g_work.remove(key);
    } else {
        Steps &s = g_work[key];
        s.total = total;
        s.done = qBound(0, done, total);
    }
    show();
}

void StatusProgress::finish(const void *key)
{
    progress(key, 0, 0);
}

int StatusProgress::running()
{
    return g_work.size();
}
