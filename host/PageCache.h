// Whole pages of the module, kept for one state of the account store, so
// that the lists, the detail page of an account and the main menu are built
// once per change of the store instead of once per request.
//
// A page is kept only for a GET of one of those commands, whose answer
// depends on nothing but the query, the caller's rights, the store and the
// path the module keeps for its pages:
// - the store: an entry counts only while the store's change mark
//   (IAccountBackend::ChangeMark) is the one it was built at, so a commit by
//   any process ends every entry at once; and only until a time-bound read
//   would answer otherwise (IAccountBackend::ReadsStayFor). A backend that
//   has no change mark (a Samba domain, the machine's own accounts) gets no
//   entries at all;
// - the caller: entries are apart for administrators and for everybody else.
//   The stores with a change mark answer every logged-on account's reads
//   alike, so the rights are all of the caller a page can show;
// - the kept path: the main menu keeps the path it names when that is the
//   mount it was asked at (the module's rule), and every page shows it. Until
//   a main menu at its own address settles it to a mount, any other call of
//   the module (or one at another mount) may have replaced it and ends every
//   entry.
#pragma once

#include "host/HttpMessage.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>

class CAccountToken;

namespace varnholt::host
{

// A page as the module answered it, with the host's headers on it.
struct CKeptPage
{
    CHttpResponse response;
    unsigned loggedStatus; // what the module left in dwHttpStatusCode
};

// What one request may take from the cache and give to it, fixed before the
// module runs.
struct CPageTicket
{
    std::string key;
    bool changesNothing; // a list or a detail page: the kept path stays
    std::uint64_t mark;  // the store's change mark before the call
    std::uint64_t pathEpoch;
    std::chrono::steady_clock::time_point stableUntil;
};

class CPageCache
{
public:
    // At most capacityBytes of pages (bodies, headers and keys) are kept;
    // the oldest go first. 0 keeps nothing.
    explicit CPageCache(std::size_t capacityBytes);

    CPageCache(const CPageCache&) = delete;
    CPageCache& operator=(const CPageCache&) = delete;

    // Before the module runs. Null for a request whose page is never kept
    // (not a GET of one of the cached commands, no logged-on account, no
    // change mark, a cache of no bytes); the module's call must then still
    // be reported with AfterCall.
    std::optional<CPageTicket> Prepare(const CHttpRequest& request, const CAccountToken* caller);

    // The page kept for this ticket, or null.
    std::shared_ptr<const CKeptPage> Find(const CPageTicket& ticket) const;

    // After the module ran for the request at the mount (ticket as Prepare
    // gave it): keeps its finished answer when it may be kept, and ends
    // every entry when the call may have changed the kept path.
    void AfterCall(const std::optional<CPageTicket>& ticket, const CHttpRequest& request,
                   const std::string& mount, const CHttpResponse& finished, unsigned loggedStatus);

    // The bytes the kept pages take, as counted against the capacity.
    std::size_t BytesKept() const;

private:
    struct CMarkFacts
    {
        std::uint64_t mark = 0;
        std::chrono::steady_clock::time_point stableUntil;
    };

    // How long pages built at mark stay right; asked of the store once per
    // mark. Null when the mark moved meanwhile.
    std::optional<std::chrono::steady_clock::time_point> StableUntil(std::uint64_t mark);
    // m_lock held exclusively, for the rest.
    void Keep(const CPageTicket& ticket, const CHttpResponse& finished, unsigned loggedStatus);
    void DropAll();

    const std::size_t m_capacity;

    std::mutex m_factsLock;
    CMarkFacts m_facts;

    mutable std::shared_mutex m_lock;
    // The state of the store and of the kept path that every entry was built
    // at.
    std::uint64_t m_mark = 0;
    std::atomic<std::uint64_t> m_pathEpoch{0};
    // The mount the kept path is known to be; "" while it is not known.
    std::string m_pathMount;
    std::chrono::steady_clock::time_point m_stableUntil;
    std::unordered_map<std::string, std::shared_ptr<const CKeptPage>> m_pages;
    std::deque<std::string> m_order; // keys, oldest first
    std::size_t m_bytes = 0;
};

// Exposed for tests: whether a query names a command whose page the cache
// keeps, as the module reads it ("MfcISAPICommand=UserSelection&..."), and
// whether that command changes nothing of the module's own state.
struct CCachedCommand
{
    bool cached = false;
    bool changesNothing = false;
};
CCachedCommand CachedCommandOf(std::string_view query);

} // namespace varnholt::host
