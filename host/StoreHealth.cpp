#include "host/StoreHealth.h"

#include "platform/sam/SamDatabase.h"

namespace varnholt::host
{

namespace
{
constexpr auto kAnswerLife = std::chrono::seconds(1);
// A database busy with a writer for longer than this is not answering.
constexpr int kBusyTimeoutMs = 2000;
} // namespace

CStoreHealth::CStoreHealth(const CStoreOptions& options) : m_options(options) {}

bool CStoreHealth::Answers()
{
    if (!m_options.sambaServer.empty() || m_options.registeredBackend)
        return true;
    // While one request asks the store, the others take the last answer
    // rather than wait: a probe must not tie up the server's threads.
    std::unique_lock<std::mutex> lock(m_mutex, std::try_to_lock);
    if (!lock.owns_lock())
        return m_lastAnswer.load();
    if (!m_askedAt || std::chrono::steady_clock::now() - *m_askedAt >= kAnswerLife)
    {
        m_lastAnswer = SamDatabaseAnswers(m_options.path, kBusyTimeoutMs);
        m_askedAt = std::chrono::steady_clock::now();
    }
    return m_lastAnswer.load();
}

} // namespace varnholt::host
