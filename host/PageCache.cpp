#include "host/PageCache.h"

#include "host/UrlEncoding.h"
#include "platform/isapi/CommandKey.h"
#include "platform/netapi/Backend.h"
#include "platform/netapi/Identity.h"

#include <array>

namespace varnholt::host
{

namespace
{

using Clock = std::chrono::steady_clock;

struct CCommandRule
{
    std::string_view name;
    bool changesNothing;
};

// The commands whose page depends only on the query, the caller's rights,
// the store and the kept path. The main menu keeps the path it names, so
// its call may change every page.
constexpr std::array kCachedCommands = {
    CCommandRule{"Display", false},
    CCommandRule{"UserSelection", true},
    CCommandRule{"GroupSelection", true},
    CCommandRule{"UserDetail", true},
};

// What an entry costs beyond its bytes of text: the map's node, the order's
// slot, the response's own fields.
constexpr std::size_t kEntryOverhead = 192;

std::size_t SizeOf(const std::string& key, const CHttpResponse& response)
{
    std::size_t size =
        kEntryOverhead + 2 * key.size() + response.body.size() + response.reason.size();
    for (const auto& [name, value] : response.headers)
        size += name.size() + value.size() + 2 * sizeof(std::string);
    return size;
}

// The main menu at the address that the host's redirect writes: its path,
// percent-encoded, decodes to the mount whatever the mount holds.
bool NamesItsMount(const CHttpRequest& request, const std::string& mount)
{
    return request.queryString ==
           VARNHOLT_COMMAND_KEY "=Display&DllName=" + UrlEncodeQueryValue(mount);
}

} // namespace

CCachedCommand CachedCommandOf(std::string_view query)
{
    // The spelling of the pages' own forms and links: the key as the first
    // pair, the command by its exact name. Any other spelling that the
    // module also takes simply is not kept.
    constexpr std::string_view kPrefix = VARNHOLT_COMMAND_KEY "=";
    if (!query.starts_with(kPrefix))
        return {};
    query.remove_prefix(kPrefix.size());
    const std::string_view name = query.substr(0, query.find('&'));
    for (const CCommandRule& rule : kCachedCommands)
    {
        if (rule.name == name)
            return {true, rule.changesNothing};
    }
    return {};
}

CPageCache::CPageCache(std::size_t capacityBytes) : m_capacity(capacityBytes) {}

std::optional<Clock::time_point> CPageCache::StableUntil(std::uint64_t mark)
{
    {
        std::lock_guard<std::mutex> lock(m_factsLock);
        if (m_facts.mark == mark && Clock::now() < m_facts.stableUntil)
            return m_facts.stableUntil;
    }
    const auto backend = CurrentAccountBackend();
    if (!backend)
        return std::nullopt;
    // Asked before the module reads anything: a lock-out that runs out after
    // this moment ends the pages of this mark at its end, whenever they were
    // built.
    const Clock::time_point now = Clock::now();
    const std::chrono::seconds stays = backend->ReadsStayFor();
    if (stays <= std::chrono::seconds(0) || backend->ChangeMark() != mark)
        return std::nullopt;
    std::lock_guard<std::mutex> lock(m_factsLock);
    m_facts = {mark, now + stays};
    return m_facts.stableUntil;
}

std::optional<CPageTicket> CPageCache::Prepare(const CHttpRequest& request,
                                               const CAccountToken* caller)
{
    if (m_capacity == 0 || caller == nullptr || request.method != "GET" || !request.body.empty())
        return std::nullopt;
    const CCachedCommand command = CachedCommandOf(request.queryString);
    if (!command.cached)
        return std::nullopt;
    const auto backend = CurrentAccountBackend();
    if (!backend)
        return std::nullopt;
    // Read before the module runs: a commit while it works moves the mark
    // past this one, and its page is not kept.
    const std::uint64_t mark = backend->ChangeMark();
    if (mark == 0)
        return std::nullopt;
    const std::uint64_t pathEpoch = m_pathEpoch.load();
    const auto stableUntil = StableUntil(mark);
    if (!stableUntil)
        return std::nullopt;
    std::string key;
    key.reserve(request.queryString.size() + 2);
    key += caller->IsAdministrator() ? 'A' : 'U';
    key += '\n';
    key += request.queryString;
    return CPageTicket{std::move(key), command.changesNothing, mark, pathEpoch, *stableUntil};
}

std::shared_ptr<const CKeptPage> CPageCache::Find(const CPageTicket& ticket) const
{
    std::shared_lock<std::shared_mutex> lock(m_lock);
    // Prepare saw the ticket's time still ahead.
    if (m_mark != ticket.mark || m_stableUntil != ticket.stableUntil)
        return nullptr;
    const auto found = m_pages.find(ticket.key);
    return found == m_pages.end() ? nullptr : found->second;
}

void CPageCache::AfterCall(const std::optional<CPageTicket>& ticket, const CHttpRequest& request,
                           const std::string& mount, const CHttpResponse& finished,
                           unsigned loggedStatus)
{
    const bool keepable = ticket && finished.status == 200;
    std::unique_lock<std::shared_mutex> lock(m_lock);
    if ((ticket && ticket->changesNothing) || m_pathMount == mount)
    {
        // The kept path stays: the call is a list or a detail page, or the
        // path is the request's mount already, the only one it could keep.
        if (keepable && m_pathEpoch.load() == ticket->pathEpoch)
            Keep(*ticket, finished, loggedStatus);
        return;
    }
    // The call may have replaced the kept path that every page shows. Its
    // own page was built with the path it left, so it may be kept, unless
    // another such call came in between.
    const std::uint64_t before = m_pathEpoch.fetch_add(1);
    DropAll();
    m_pathMount.clear();
    if (finished.status == 200 && NamesItsMount(request, mount))
        m_pathMount = mount;
    if (keepable && before == ticket->pathEpoch)
        Keep(*ticket, finished, loggedStatus);
}

void CPageCache::Keep(const CPageTicket& ticket, const CHttpResponse& finished,
                      unsigned loggedStatus)
{
    const auto backend = CurrentAccountBackend();
    // Something committed while the page was built, or the time-bound reads
    // may have turned: the page may show a state that is gone already.
    if (!backend || backend->ChangeMark() != ticket.mark || Clock::now() >= ticket.stableUntil)
        return;
    // Pages of another mark, or of the time before a lock-out ran out, are
    // gone by now.
    if (m_mark != ticket.mark || m_stableUntil != ticket.stableUntil)
    {
        DropAll();
        m_mark = ticket.mark;
        m_stableUntil = ticket.stableUntil;
    }
    const std::size_t size = SizeOf(ticket.key, finished);
    if (size > m_capacity || m_pages.contains(ticket.key))
        return;
    while (m_bytes + size > m_capacity && !m_order.empty())
    {
        const auto oldest = m_pages.find(m_order.front());
        m_bytes -= SizeOf(oldest->first, oldest->second->response);
        m_pages.erase(oldest);
        m_order.pop_front();
    }
    m_pages.emplace(ticket.key,
                    std::make_shared<const CKeptPage>(CKeptPage{finished, loggedStatus}));
    m_order.push_back(ticket.key);
    m_bytes += size;
}

void CPageCache::DropAll()
{
    m_pages.clear();
    m_order.clear();
    m_bytes = 0;
}

std::size_t CPageCache::BytesKept() const
{
    std::shared_lock<std::shared_mutex> lock(m_lock);
    return m_bytes;
}

} // namespace varnholt::host
