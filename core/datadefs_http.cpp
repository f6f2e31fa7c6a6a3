/*
 * Keeps one mutex-guarded settings record, exchanged by copy, and an independent atomic counter.
 */
#include "core/datadefs_http.h"

#include <atomic>
#include <mutex>

namespace {
std::mutex g_configMutex;
THttpServerConfig g_config;
std::atomic<qint32> g_threadIndex{0};
} // namespace

THttpServerConfig GetHttpServerConfig()
{
    std::lock_guard<std::mutex> lk(g_configMutex);
    // The return value is copied before lk unlocks, so no half-replaced record gets out.
    return g_config;
}

void SetHttpServerConfig(const THttpServerConfig &config)
{
    std::lock_guard<std::mutex> lk(g_configMutex);
    g_config = config;
}

qint32 NextThreadIndex()
{
    return g_threadIndex.fetch_add(1);
}
