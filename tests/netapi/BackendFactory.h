// The account backends the conformance suite runs against. Each factory
// makes a fresh, hermetic store and installs it with SetAccountBackend; the
// suite itself talks only to the account API.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

// One installed store, removed again when destroyed.
class CTestStore
{
public:
    virtual ~CTestStore() = default;
    // An account with administrator rights and its password.
    virtual std::u16string AdminName() const = 0;
    virtual std::u16string AdminPassword() const = 0;
    // The store's minimum password length.
    virtual unsigned MinPasswordLength() const = 0;
    // The accounts of every type the store holds before a test adds any,
    // counted without the account API's paging: a fresh database's built-in
    // ones, or all that a domain keeps besides the tests' accounts.
    virtual std::size_t AccountsAtStart() const = 0;
};

// The built-in accounts and groups under the backend's own names; empty
// where the backend has none of the kind.
struct CBuiltInNames
{
    std::u16string administrator = u"Administrator";
    std::u16string guest = u"Guest";
    std::vector<std::u16string> localGroups = {u"Administrators", u"Users", u"Guests"};
    std::vector<std::u16string> globalGroups = {u"Domain Admins", u"Domain Users",
                                                u"Domain Guests"};
};

// What a backend cannot do the way the account API promises it. The suite
// checks the backend's declared answer in place of the promise, so that no
// case is left out for any backend.
struct CBackendLimits
{
    // A write that changes UF_PASSWD_CANT_CHANGE is refused, whole, with
    // ERROR_NOT_SUPPORTED.
    bool passwordCantChangeReadOnly = false;
    // A password that never expires is never due: "must change" together
    // with UF_DONT_EXPIRE_PASSWD reads back as not expired, and the logon
    // succeeds.
    bool neverExpiringPasswordIsNeverDue = false;
    // An account cannot change its own password with the old one
    // (NetUserChangePassword answers ERROR_NOT_SUPPORTED, and nothing
    // changes).
    bool ownPasswordChangeUnsupported = false;
    // The built-in accounts and groups it has, by its names.
    CBuiltInNames builtInAccounts;
    // Account names follow the machine's rules as well as the NT ones:
    // ASCII letters, digits, '.', '_' and '-' only (so no blank inside and
    // no other letters); such a name is refused with NERR_BadUsername.
    bool systemNames = false;
    // The built-in administrator is never disabled (ERROR_SPECIAL_ACCOUNT
    // instead of the last-administrator rule); it stops being usable when it
    // must change its password, which the rule then covers.
    bool builtInAdministratorStaysEnabled = false;
    // NetLocalGroupGetMembers answers ERROR_NOT_SUPPORTED, and
    // NetUserGetLocalGroups may answer it too: a local group's members are
    // seen from a user's side where that answers.
    bool localGroupMembersUnlisted = false;
    // There are no global groups and none can be made: NetGroupAdd answers
    // ERROR_NOT_SUPPORTED (after the caller's rights), every other call that
    // names a global group NERR_GroupNotFound, a user belongs to none, and a
    // local group holds users only.
    bool noGlobalGroups = false;
};

struct CBackendFactory
{
    std::string name;
    std::function<std::unique_ptr<CTestStore>()> make;
    // How many accounts the paging cases add: enough for many pages at every
    // size, few enough that the backend adds them in seconds.
    int manyUsers = 0;
    CBackendLimits limits;
    // Why this backend cannot be tested here; "" when it can.
    std::string skipReason;
};

// Names the backend in test output.
inline void PrintTo(const CBackendFactory& factory, std::ostream* out)
{
    *out << factory.name;
}

// Every backend this build can test.
std::vector<CBackendFactory> ConformanceBackends();
