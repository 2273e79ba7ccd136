/*
 * Holds the unowned backend pointer, null until set; the release/acquire pair publishes the
 * backend's earlier initialisation.
 */
#include "comm/HidBackend.h"

#include <atomic>

namespace {
std::atomic<HidBackend *> g_backend{nullptr};
}

HidBackend *HidBackend::current()
{
    return g_backend.load(std::memory_order_acquire);
}

void HidBackend::setCurrent(HidBackend *backend)
{
    g_backend.store(backend, std::memory_order_release);
}
