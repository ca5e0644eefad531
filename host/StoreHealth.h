// Whether the account store answers, for a health check that needs no
// logon: asked at most once a second, whoever asks how often, so that
// unauthenticated probes cost the store almost nothing.
#pragma once

#include "host/StoreOptions.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>

namespace varnholt::host
{

class CStoreHealth
{
public:
    explicit CStoreHealth(const CStoreOptions& options);

    // True while the embedded database opens and reads. A Samba domain is
    // not asked (that would take credentials): true while its backend is
    // installed.
    bool Answers();

private:
    CStoreOptions m_options;
    std::mutex m_mutex;
    std::optional<std::chrono::steady_clock::time_point> m_askedAt; // under m_mutex
    std::atomic<bool> m_lastAnswer{true};                           // also read without the mutex
};

} // namespace varnholt::host
