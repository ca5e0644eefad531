// The creations of accounts that a repeated submission of the creation form
// may still go on with. A browser may send the form twice (a second click, a
// reload); the second one finds the account its first one made and is told
// "created" again, instead of "already exists". Only that exact case passes:
// the same logged-on account, the same account name, a request that began
// after the creation had finished, within a few seconds of it, once. Every
// other existing account stays "already exists" and is not touched.
//
// The record lives in memory shared by every process of the server (made
// before the web server forks its children), so whichever child or thread
// takes the second submission gives the same answer.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string_view>

namespace varnholt::host
{

class CSharedMapping;

class CCreationRecord
{
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::seconds kWindow{10};

    // Maps the shared memory; throws std::system_error when it cannot.
    CCreationRecord();
    ~CCreationRecord();
    CCreationRecord(const CCreationRecord&) = delete;
    CCreationRecord& operator=(const CCreationRecord&) = delete;

    // actor (the logged-on account) has just finished creating account.
    // Names longer than the record holds are not remembered.
    void Remember(std::string_view actor, std::string_view account, Clock::time_point now);

    // True, once, when actor created account within the window before now,
    // and the request asking began (requestStart) after that creation had
    // finished. Names compare without regard to ASCII case, as logons and
    // the account store take them.
    bool ClaimRepeat(std::string_view actor, std::string_view account,
                     Clock::time_point requestStart, Clock::time_point now);

private:
    struct CShared;
    std::unique_ptr<CSharedMapping> m_mapping;
    CShared* m_shared;
};

} // namespace varnholt::host
