/*
 * Runs LDAP searches and changes against one directory controller through ldb and turns the
 * outcomes into status codes. SetCredential comes first; the request methods then call Connect
 * themselves, which opens the connection when there is none and keeps it in CState. A request gets
 * up to two attempts: a code that IsAnswer accepts ends it, another drops the connection and tries
 * on a new one. Results live under a scratch talloc context and are copied out before it is freed.
 * CState has no lock, so calls on one session must not overlap.
 */
#include "platform/samba/DirectorySession.h"

#include "platform/samba/DirectoryCredential.h"

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

// These are C headers, so their functions need C linkage to be found by the linker. The standard
// headers stand above, outside the block, so that including them again from within it adds
// nothing.
extern "C"
{
#include <ldb.h>
#include <param.h>
#include <talloc.h>
}

namespace
{
// Has to stay zero: the callers of Connect treat a non-zero status as failure and return it at
// once.
constexpr std::uint32_t kOk = 0;
constexpr std::uint32_t kAccessDenied = 5;
constexpr std::uint32_t kNoSuchAccount = 1317;
constexpr std::uint32_t kInternal = 2140;

// No single answer of the controller should take longer; a controller that
// stops answering must not hold the worker for ever.
constexpr int kRequestTimeoutSeconds = 30;
constexpr unsigned kDaclOnly = 0x4; // the sd_flags control's DACL_SECURITY_INFORMATION

constexpr const char* kDescriptorAttribute = "nTSecurityDescriptor";

// The account types the controller's display information lists
// (sAMAccountType, indexed): a person's account, a machine's.
constexpr const char* kPeopleFilter = "(sAMAccountType=805306368)";
constexpr const char* kMachinesFilter = "(sAMAccountType=805306369)";
// The usual limit of entries per page (an Active Directory's MaxPageSize).
constexpr int kPageSize = 1000;

std::uint32_t StatusOf(int ldbCode)
{
    switch (ldbCode)
    {
    case LDB_SUCCESS:
        return kOk;
    case LDB_ERR_INSUFFICIENT_ACCESS_RIGHTS:
        return kAccessDenied;
    case LDB_ERR_NO_SUCH_OBJECT:
        return kNoSuchAccount;
    // Covers refusals without a case of their own as well as broken connections. Whether a request
    // is tried again is therefore decided by IsAnswer from the ldb code, not from this status.
    default:
        return kInternal;
    }
}

// The controller's refusals, as opposed to a connection that broke: only
// after the latter is a second try on a new connection worth it.
bool IsAnswer(int ldbCode)
{
    // A refusal would come out the same on a new connection. A size limit is not listed:
    // ListAccounts looks for that code itself before it asks here.
    return ldbCode == LDB_SUCCESS || ldbCode == LDB_ERR_INSUFFICIENT_ACCESS_RIGHTS ||
           ldbCode == LDB_ERR_NO_SUCH_OBJECT || ldbCode == LDB_ERR_UNWILLING_TO_PERFORM ||
           ldbCode == LDB_ERR_CONSTRAINT_VIOLATION || ldbCode == LDB_ERR_INVALID_CREDENTIALS;
}

std::string LdapUrl(const std::string& server)
{
    // A literal IPv6 address goes in brackets.
    if (server.find(':') != std::string::npos && server.front() != '[')
        return "ldap://[" + server + "]";
    // Also taken by an address that already has its brackets. The call of front() above is reached
    // only after a colon was found, so the string is not empty there.
    return "ldap://" + server;
}

// Runs a built request to its end.
int Run(ldb_context* ldb, struct ldb_request* request)
{
    // The limit belongs to the request, so in a paged search each page gets the full time anew.
    ldb_set_timeout(ldb, request, kRequestTimeoutSeconds);
    int code = ldb_request(ldb, request);
    // ldb_request only starts the work; the wait processes the replies until the request is done.
    // The result a search fills may be read only after this.
    if (code == LDB_SUCCESS)
        code = ldb_wait(request->handle, LDB_WAIT_ALL);
    return code;
}

// The relative id: the last sub-authority of a binary SID; 0 when it has none.
std::uint32_t RidOf(const ldb_val* sid)
{
    // The length is checked before data[1], the count of sub-authorities, is read. Eight bytes of
    // header and four per sub-authority must match the length exactly: five of them make 28 bytes.
    if (!sid || sid->length < 12 || sid->data[1] == 0 ||
        sid->length != 8 + 4 * static_cast<std::size_t>(sid->data[1]))
        return 0;
    const uint8_t* last = sid->data + sid->length - 4;
    // Sub-authorities are little-endian whatever the host is: the bytes F4 01 00 00 give 0x1F4,
    // which is 500.
    return static_cast<std::uint32_t>(last[0]) | static_cast<std::uint32_t>(last[1]) << 8 |
           static_cast<std::uint32_t>(last[2]) << 16 | static_cast<std::uint32_t>(last[3]) << 24;
}

std::string TextOf(const ldb_message* message, const char* attribute)
{
    // An attribute that the entry lacks, or that the controller did not return, becomes an empty
    // string, so callers cannot tell it from an empty value.
    const char* value = ldb_msg_find_attr_as_string(message, attribute, nullptr);
    return value ? value : "";
}

// groupType's bits of the two kinds of local group: built-in
// (GROUP_TYPE_BUILTIN_LOCAL_GROUP) and domain-local (GROUP_TYPE_RESOURCE_GROUP).
constexpr std::uint32_t kLocalGroupTypes = 0x1 | 0x4;

bool IsLocalGroup(const ldb_message* entry)
{
    // Stored as a signed 32-bit number: the security bit makes it negative.
    const auto type = static_cast<std::uint32_t>(ldb_msg_find_attr_as_int64(entry, "groupType", 0));
    // A domain-local security group is stored as -2147483644, which the cast turns into
    // 0x80000004; bit 0x4 is set, so it is local. A global one, -2147483646 or 0x80000002, has
    // neither bit. Without a groupType the value is 0 and the answer false.
    return (type & kLocalGroupTypes) != 0;
}

// format with one value put in where it has %s, escaped as RFC 4515 asks:
// the value is a caller's text (or a DN the directory gave, which may hold
// any character), never part of the filter's syntax. A NUL in it is escaped
// too, so that a name is never cut short into another.
char* FilterWith(TALLOC_CTX* scratch, const char* format, std::string_view value)
{
    // Carries pointer and length, so the value needs no terminating NUL. The const_cast only suits
    // ldb_val's type; the encoder reads the bytes and writes a new string.
    ldb_val raw;
    raw.data = reinterpret_cast<uint8_t*>(const_cast<char*>(value.data()));
    raw.length = value.size();
    char* escaped = ldb_binary_encode(scratch, raw);
    // The escaped value is an argument, never the format, so a percent sign in it has no effect.
    // Null means memory ran out; Search accepts a null filter and reports it as an error, so
    // callers can pass the result straight on.
    return escaped ? talloc_asprintf(scratch, format, escaped) : nullptr;
}

// A binary SID as text, "S-1-5-21-...", or "" when the bytes are none.
std::string SidText(const ldb_val* sid)
{
    if (!sid || sid->length < 8 || sid->length != 8 + 4 * static_cast<std::size_t>(sid->data[1]))
        return "";
    // The authority is six bytes, big-endian, while the sub-authorities below are little-endian.
    // The bytes 01 01 00 00 00 00 00 05 0B 00 00 00 give revision 1, authority 5 and one part of
    // 11: "S-1-5-11".
    std::uint64_t authority = 0;
    for (int i = 2; i < 8; ++i)
        authority = authority << 8 | sid->data[i];
    std::string text = "S-" + std::to_string(sid->data[0]) + "-" + std::to_string(authority);
    for (std::size_t at = 8; at < sid->length; at += 4)
    {
        const uint8_t* part = sid->data + at;
        text += "-" + std::to_string(static_cast<std::uint32_t>(part[0]) |
                                     static_cast<std::uint32_t>(part[1]) << 8 |
                                     static_cast<std::uint32_t>(part[2]) << 16 |
                                     static_cast<std::uint32_t>(part[3]) << 24);
    }
    return text;
}

// The well-known principals a local group may hold besides the domain's own
// accounts (as foreign security principals, which have no account name).
struct CWellKnownPrincipal
{
    const char* sid;
    const char* name;
};
// PrincipalName compares the whole text, so an entry has to be spelled exactly as SidText writes
// it: decimal numbers, no leading zeros. "S-1-5-2" does not match a domain SID that begins with
// "S-1-5-21".
constexpr CWellKnownPrincipal kWellKnownPrincipals[] = {
    {"S-1-5-2", "NETWORK"},
    {"S-1-5-3", "BATCH"},
    {"S-1-5-4", "INTERACTIVE"},
    {"S-1-5-6", "SERVICE"},
    {"S-1-5-7", "ANONYMOUS LOGON"},
    {"S-1-5-9", "ENTERPRISE DOMAIN CONTROLLERS"},
    {"S-1-5-11", "Authenticated Users"},
    {"S-1-5-15", "This Organization"},
    {"S-1-5-17", "IUSR"},
    {"S-1-5-18", "SYSTEM"},
    {"S-1-5-19", "LOCAL SERVICE"},
    {"S-1-5-20", "NETWORK SERVICE"},
};

// A member without an account name of the domain: a well-known principal
// under NT AUTHORITY, anything else by its SID under its domain's SID.
std::string PrincipalName(const std::string& sid)
{
    for (const CWellKnownPrincipal& principal : kWellKnownPrincipals)
        if (sid == principal.sid)
            return std::string("NT AUTHORITY\\") + principal.name;
    // Cutting at the last dash drops the relative id: "S-1-5-21-1-2-3-1105" becomes
    // "S-1-5-21-1-2-3\S-1-5-21-1-2-3-1105".
    const std::size_t last = sid.rfind('-');
    return (last == std::string::npos ? sid : sid.substr(0, last)) + "\\" + sid;
}

// One search; with asqAttribute, an attribute-scoped query: the entries are
// the objects that the base object's attribute names. result hangs off
// scratch.
int Search(ldb_context* ldb, TALLOC_CTX* scratch, ldb_dn* base, ldb_scope scope, const char* filter,
           const char* const* attributes, ldb_result*& result, const char* asqAttribute = nullptr)
{
    // Zeroed, so count is 0 when nothing matches. Finding nothing is thus a success with an empty
    // result, and callers have to check count before they touch msgs.
    result = talloc_zero(scratch, struct ldb_result);
    if (!result || !base || !filter)
        return LDB_ERR_OPERATIONS_ERROR;
    struct ldb_request* request = nullptr;
    int code = ldb_build_search_req(&request, ldb, scratch, base, scope, filter, attributes,
                                    nullptr, result, ldb_search_default_callback, nullptr);
    if (code == LDB_SUCCESS && asqAttribute)
    {
        // The control and its attribute name hang off scratch, which outlives the request that
        // points at them. Callers pass LDB_SCOPE_BASE with it, as an attribute-scoped query starts
        // from a single object.
        auto* asq = talloc_zero(scratch, struct ldb_asq_control);
        if (!asq || !(asq->source_attribute = talloc_strdup(asq, asqAttribute)))
            return LDB_ERR_OPERATIONS_ERROR;
        asq->request = 1;
        asq->src_attr_len = static_cast<int>(std::string_view(asqAttribute).size());
        // Marked critical (true): a controller that does not know the control must refuse.
        // Otherwise it could ignore it and return the base object itself, which would be taken for
        // a member.
        code = ldb_request_add_control(request, LDB_CONTROL_ASQ_OID, true, asq);
    }
    if (code == LDB_SUCCESS)
        code = Run(ldb, request);
    return code;
}

// Limits a request to the DACL part of the descriptor. On a read this leaves out the SACL, which
// an ordinary account may not see; on a write it keeps owner, group and SACL as they are. Has to
// be called between building the request and running it.
bool AskForDaclOnly(struct ldb_request* request)
{
    auto* control = talloc_zero(request, struct ldb_sd_flags_control);
    if (!control)
        return false;
    control->secinfo_flags = kDaclOnly;
    return ldb_request_add_control(request, LDB_CONTROL_SD_FLAGS_OID, true, control) == LDB_SUCCESS;
}
} // namespace

// Everything talloc owns hangs off one context, freed with the session.
struct CDirectorySession::CState
{
    // Parent of settings, credential and ldb, so the one talloc_free in the destructor releases
    // them too. They must not be freed again one by one there.
    TALLOC_CTX* memory = nullptr;
    loadparm_context* settings = nullptr;
    cli_credentials* credential = nullptr;
    ldb_context* ldb = nullptr; // null until connected
    std::string url;
    std::string workgroup;
    std::string domainName; // "" until read

    CState() : memory(talloc_new(nullptr)) {}
    ~CState() { talloc_free(memory); }
    CState(const CState&) = delete;
    CState& operator=(const CState&) = delete;

    // Leaves credential, settings and the cached domain name in place, so the next Connect can
    // dial again without a new SetCredential. Pointers taken from the old ldb handle are dead
    // afterwards. Does no harm when nothing is connected.
    void Disconnect()
    {
        talloc_free(ldb);
        ldb = nullptr;
    }
};

// Constructor and destructor are defined here because std::unique_ptr needs the complete CState to
// delete it, and the type is complete only in this source file.
CDirectorySession::CDirectorySession() : m_state(std::make_unique<CState>()) {}

CDirectorySession::~CDirectorySession() = default;

void CDirectorySession::SetCredential(const std::string& server, const std::string& workgroup,
                                      const std::string& user, const std::string& password)
{
    CState& s = *m_state;
    // The first credential stays for the life of the session: later calls change nothing, not even
    // the server. Without a talloc context nothing is set, and Connect then fails for want of a
    // credential.
    if (!s.memory || s.credential)
        return;
    // Samba's defaults, not this machine's smb.conf: the worker talks to
    // the one controller it was given.
    s.settings = loadparm_init(s.memory);
    // A failure here is not reported to the caller. It leaves credential null, which Connect
    // answers with kInternal.
    if (s.settings)
        s.credential = MakeDirectoryCredential(s.memory, s.settings, workgroup.c_str(),
                                               user.c_str(), password.c_str());
    s.url = LdapUrl(server);
    s.workgroup = workgroup;
}

std::uint32_t CDirectorySession::Connect()
{
    CState& s = *m_state;
    // Tells only that a connection was opened, not that it still works. One the controller has
    // closed meanwhile shows up at the next request, which is why the request methods make a
    // second attempt.
    if (s.ldb)
        return kOk;
    if (!s.credential)
        return kInternal;
    s.ldb = ldb_init(s.memory, nullptr);
    if (!s.ldb)
        return kInternal;
    // Modules directory, credential and settings have to be in place before ldb_connect, which
    // loads the LDAP backend and logs on. Samba's backend looks the two objects up under exactly
    // these names.
    ldb_set_modules_dir(s.ldb, VARNHOLT_LDB_MODULES_DIR);
    ldb_set_opaque(s.ldb, "credentials", s.credential);
    ldb_set_opaque(s.ldb, "loadparm", s.settings);
    int code = ldb_connect(s.ldb, s.url.c_str(), 0, nullptr);
    if (code != LDB_SUCCESS)
    {
        // Without this the next call would find a non-null handle and take the failed connection
        // for an open one.
        s.Disconnect();
        return code == LDB_ERR_INVALID_CREDENTIALS ? kAccessDenied : kInternal;
    }
    return kOk;
}

// Fills descriptor and dn only on success; on failure they keep what they held. The DN is what
// WriteDacl expects, so a change is a read, an edit of the bytes and a write with the same dn.
std::uint32_t CDirectorySession::ReadUserDacl(std::string_view accountName, std::string& descriptor,
                                              std::string& dn)
{
    for (int attempt = 0; attempt < 2; ++attempt)
    {
        if (std::uint32_t status = Connect())
            return status;
        CState& s = *m_state;
        TALLOC_CTX* scratch = talloc_new(s.memory);
        std::string name(accountName);
        char* escaped = ldb_binary_encode_string(scratch, name.c_str());
        char* filter =
            escaped ? talloc_asprintf(scratch, "(&(objectClass=user)(sAMAccountName=%s))", escaped)
                    : nullptr;
        auto* result = talloc_zero(scratch, struct ldb_result);
        const char* attributes[] = {kDescriptorAttribute, nullptr};
        struct ldb_request* request = nullptr;
        int code =
            filter && result
                ? ldb_build_search_req(&request, s.ldb, scratch, ldb_get_default_basedn(s.ldb),
                                       LDB_SCOPE_SUBTREE, filter, attributes, nullptr, result,
                                       ldb_search_default_callback, nullptr)
                : LDB_ERR_OPERATIONS_ERROR;
        if (code == LDB_SUCCESS && !AskForDaclOnly(request))
            code = LDB_ERR_OPERATIONS_ERROR;
        if (code == LDB_SUCCESS)
            code = Run(s.ldb, request);
        std::uint32_t status = StatusOf(code);
        if (code == LDB_SUCCESS)
        {
            // More than one match gives no value, just as a single entry without a readable
            // descriptor does; both end as kInternal. No match at all is kNoSuchAccount.
            const ldb_val* value = result->count == 1
                                       ? ldb_msg_find_ldb_val(result->msgs[0], kDescriptorAttribute)
                                       : nullptr;
            if (result->count == 0)
                status = kNoSuchAccount;
            else if (!value)
                status = kInternal;
            else
            {
                // Copied with its length, as the descriptor is binary and may hold zero bytes.
                // Both copies must be made before scratch is freed, since the entry belongs to it.
                descriptor.assign(reinterpret_cast<const char*>(value->data), value->length);
                dn = ldb_dn_get_linearized(result->msgs[0]->dn);
            }
        }
        talloc_free(scratch);
        // Looks at the ldb code, not at status: a search that worked but found nobody is an
        // answer, so kNoSuchAccount returns at once without a second search.
        if (IsAnswer(code))
            return status;
        s.Disconnect();
    }
    return kInternal;
}

// A second attempt is harmless even if the first one reached the controller before the connection
// broke: the modification replaces the value, so doing it twice leaves the same DACL.
std::uint32_t CDirectorySession::WriteDacl(const std::string& dn, std::string_view descriptor)
{
    for (int attempt = 0; attempt < 2; ++attempt)
    {
        if (std::uint32_t status = Connect())
            return status;
        CState& s = *m_state;
        TALLOC_CTX* scratch = talloc_new(s.memory);
        ldb_message* message = ldb_msg_new(scratch);
        int code = LDB_ERR_OPERATIONS_ERROR;
        if (message)
        {
            message->dn = ldb_dn_new(message, s.ldb, dn.c_str());
            ldb_val value;
            // A copy owned by the message: the message keeps a pointer to the bytes rather than a
            // copy, and they have to last until the request has run.
            value.data = reinterpret_cast<uint8_t*>(
                talloc_memdup(message, descriptor.data(), descriptor.size()));
            value.length = descriptor.size();
            struct ldb_request* request = nullptr;
            // The empty element carries the replace flag and has to come first; the value is then
            // added to that element. If any step fails, code keeps the error it was initialised
            // with.
            if (message->dn && value.data &&
                ldb_msg_add_empty(message, kDescriptorAttribute, LDB_FLAG_MOD_REPLACE, nullptr) ==
                    LDB_SUCCESS &&
                ldb_msg_add_value(message, kDescriptorAttribute, &value, nullptr) == LDB_SUCCESS)
                code = ldb_build_mod_req(&request, s.ldb, scratch, message, nullptr, nullptr,
                                         ldb_op_default_callback, nullptr);
            if (code == LDB_SUCCESS && !AskForDaclOnly(request))
                code = LDB_ERR_OPERATIONS_ERROR;
            if (code == LDB_SUCCESS)
                code = Run(s.ldb, request);
        }
        talloc_free(scratch);
        if (IsAnswer(code))
            return StatusOf(code);
        s.Disconnect();
    }
    return kInternal;
}

// Returns the raw ldb code instead of a status, so that ListAccounts can recognise a size limit.
// Needs an open connection. With pageSize 0 no paging is asked for and the loop runs once; on
// failure the list comes back empty, never half filled.
int CDirectorySession::SearchAccounts(const char* filter, int pageSize,
                                      std::vector<CWireAccount>& accounts)
{
    CState& s = *m_state;
    accounts.clear();
    // What a level-10 list shows, and the relative id it is sorted and
    // resumed by; every attribute more costs the controller a check per entry.
    const char* attributes[] = {"sAMAccountName", "objectSid", "description", "displayName",
                                nullptr};
    // The cookie of the page before; empty at the start and at the end.
    TALLOC_CTX* cookieOwner = talloc_new(s.memory);
    char* cookie = nullptr;
    int cookieLength = 0;
    int code = LDB_SUCCESS;
    do
    {
        // One context per page, so the memory for entries does not grow with the size of the
        // domain. What has to survive the page is copied: the texts into accounts, the cookie to
        // cookieOwner.
        TALLOC_CTX* scratch = talloc_new(s.memory);
        auto* result = talloc_zero(scratch, struct ldb_result);
        auto* paging = talloc_zero(scratch, struct ldb_paged_control);
        struct ldb_request* request = nullptr;
        code = result && paging
                   ? ldb_build_search_req(&request, s.ldb, scratch, ldb_get_default_basedn(s.ldb),
                                          LDB_SCOPE_SUBTREE, filter, attributes, nullptr, result,
                                          ldb_search_default_callback, nullptr)
                   : LDB_ERR_OPERATIONS_ERROR;
        if (code == LDB_SUCCESS && pageSize > 0)
        {
            // With pages of 1000, a domain of 2500 accounts takes three rounds of 1000, 1000 and
            // 500. The first sends no cookie, the later ones the cookie of the answer before, and
            // the third answer's empty cookie ends the loop.
            paging->size = pageSize;
            paging->cookie = cookie;
            paging->cookie_len = cookieLength;
            code = ldb_request_add_control(request, LDB_CONTROL_PAGED_RESULTS_OID, true, paging);
        }
        if (code == LDB_SUCCESS)
            code = Run(s.ldb, request);
        // Cleared once the request has used it. A last page brings no new cookie, and with the old
        // length left standing the loop would ask for the same page again and again.
        cookieLength = 0;
        for (unsigned i = 0; code == LDB_SUCCESS && i < result->count; ++i)
        {
            const ldb_message* entry = result->msgs[i];
            CWireAccount& account = accounts.emplace_back();
            account.rid = RidOf(ldb_msg_find_ldb_val(entry, "objectSid"));
            account.name = TextOf(entry, "sAMAccountName");
            account.comment = TextOf(entry, "description");
            account.fullName = TextOf(entry, "displayName");
        }
        for (unsigned i = 0; code == LDB_SUCCESS && result->controls && result->controls[i]; ++i)
            if (std::string_view(result->controls[i]->oid) == LDB_CONTROL_PAGED_RESULTS_OID)
            {
                auto* answer = static_cast<struct ldb_paged_control*>(result->controls[i]->data);
                if (answer && answer->cookie_len > 0)
                {
                    // The old cookie can go now that the request which sent it has finished. The
                    // new one is copied because the answer belongs to scratch, freed at the end of
                    // this round.
                    talloc_free(cookie);
                    cookie = static_cast<char*>(
                        talloc_memdup(cookieOwner, answer->cookie, answer->cookie_len));
                    cookieLength = cookie ? answer->cookie_len : 0;
                }
            }
        talloc_free(scratch);
    } while (code == LDB_SUCCESS && cookieLength > 0);
    talloc_free(cookieOwner);
    if (code != LDB_SUCCESS)
        accounts.clear();
    return code;
}

std::uint32_t CDirectorySession::ListAccounts(bool machines, std::vector<CWireAccount>& accounts)
{
    for (int attempt = 0; attempt < 2; ++attempt)
    {
        if (std::uint32_t status = Connect())
            return status;
        const char* filter = machines ? kMachinesFilter : kPeopleFilter;
        // One search for all: a Samba controller answers it in one go,
        // and its paged searches cost several times as much. A controller
        // that holds searches to a size limit gets the paged one.
        int code = SearchAccounts(filter, 0, accounts);
        // The refused search has already emptied the list, so the paged one starts from nothing
        // and no account appears twice.
        if (code == LDB_ERR_SIZE_LIMIT_EXCEEDED)
            code = SearchAccounts(filter, kPageSize, accounts);
        if (IsAnswer(code))
            return StatusOf(code);
        m_state->Disconnect();
    }
    accounts.clear();
    return kInternal;
}

// Runs step with an open connection and a fresh scratch context. The status that step sets counts
// only if it returns LDB_SUCCESS; otherwise the code decides. Step may run twice, so it should add
// to the caller's output only after its last search has succeeded, or a retry would leave
// duplicates.
std::uint32_t
CDirectorySession::Retrying(const std::function<int(void* scratch, std::uint32_t& status)>& step)
{
    for (int attempt = 0; attempt < 2; ++attempt)
    {
        if (std::uint32_t status = Connect())
            return status;
        TALLOC_CTX* scratch = talloc_new(m_state->memory);
        // What the caller gets if step returns LDB_SUCCESS without setting a status, so each
        // successful way out of a step has to set one.
        std::uint32_t status = kInternal;
        const int code = scratch ? step(scratch, status) : LDB_ERR_OPERATIONS_ERROR;
        talloc_free(scratch);
        if (code != LDB_SUCCESS)
            status = StatusOf(code);
        if (IsAnswer(code))
            return status;
        m_state->Disconnect();
    }
    return kInternal;
}

int CDirectorySession::DomainName(void* scratch, std::string& name)
{
    CState& s = *m_state;
    // Looked up once per session, and kept even when the connection is replaced. If both the
    // lookup and the workgroup give nothing, it stays empty and the next call searches again.
    if (s.domainName.empty())
    {
        // The domain's cross-reference in the configuration names it.
        ldb_dn* domain = ldb_get_default_basedn(s.ldb);
        const char* attributes[] = {"nETBIOSName", nullptr};
        ldb_result* result = nullptr;
        const int code = Search(s.ldb, scratch, ldb_get_config_basedn(s.ldb), LDB_SCOPE_SUBTREE,
                                domain ? FilterWith(scratch, "(&(objectClass=crossRef)(nCName=%s))",
                                                    ldb_dn_get_linearized(domain))
                                       : nullptr,
                                attributes, result);
        if (code != LDB_SUCCESS)
            return code;
        // Without exactly one cross-reference, or with one that holds no name, the workgroup from
        // SetCredential stands in. A failed search has returned above and is not cached.
        s.domainName = result->count == 1 ? TextOf(result->msgs[0], "nETBIOSName") : "";
        if (s.domainName.empty())
            s.domainName = s.workgroup;
    }
    name = s.domainName;
    return LDB_SUCCESS;
}

std::uint32_t CDirectorySession::UserLocalGroups(std::string_view accountName, bool indirect,
                                                 std::vector<std::string>& groups)
{
    groups.clear();
    return Retrying(
        [&](void* scratch, std::uint32_t& status)
        {
            // Fetched inside the step, not before it: a second attempt runs on a new handle, and
            // one captured earlier would already be freed.
            ldb_context* ldb = m_state->ldb;
            // Only the entry's DN is needed, but a null list would ask for all attributes, so one
            // small attribute is named.
            const char* noAttributes[] = {"objectClass", nullptr};
            ldb_result* users = nullptr;
            int code =
                Search(ldb, scratch, ldb_get_default_basedn(ldb), LDB_SCOPE_SUBTREE,
                       FilterWith(scratch, "(&(objectClass=user)(sAMAccountName=%s))", accountName),
                       noAttributes, users);
            if (code != LDB_SUCCESS)
                return code;
            if (users->count != 1)
            {
                // The code returned with it is LDB_SUCCESS, so Retrying takes this as the
                // controller's answer and does not search again.
                status = kNoSuchAccount;
                return code;
            }
            ldb_dn* user = users->msgs[0]->dn;
            const char* groupAttributes[] = {"sAMAccountName", "groupType", nullptr};
            ldb_result* found = nullptr;
            // The direct case finds groups whose member attribute names the account. The primary
            // group is not recorded there, so it can turn up only in the indirect case.
            if (!indirect)
                code = Search(ldb, scratch, ldb_get_default_basedn(ldb), LDB_SCOPE_SUBTREE,
                              FilterWith(scratch, "(&(objectClass=group)(member=%s))",
                                         ldb_dn_get_linearized(user)),
                              groupAttributes, found);
            else
            {
                // Every group the account reaches, its primary group and
                // nested ones among them, as the controller computes them
                // for its logon token.
                const char* tokenAttributes[] = {"tokenGroups", nullptr};
                ldb_result* token = nullptr;
                // A base search on the user's own entry, since the controller computes tokenGroups
                // only for a search of that scope.
                code = Search(ldb, scratch, user, LDB_SCOPE_BASE, "(objectClass=*)",
                              tokenAttributes, token);
                if (code != LDB_SUCCESS)
                    return code;
                const ldb_message_element* sids =
                    token->count == 1 ? ldb_msg_find_element(token->msgs[0], "tokenGroups")
                                      : nullptr;
                // Without any SID the filter below would end in an empty "(|)". The account then
                // simply has no groups: an empty list and kOk.
                if (!sids || sids->num_values == 0)
                {
                    status = kOk;
                    return code;
                }
                // Turns the SIDs into one search instead of one per group: two of them give
                // "(&(objectClass=group)(|(objectSid=A)(objectSid=B)))", with A and B the escaped
                // binary values.
                char* filter = talloc_strdup(scratch, "(&(objectClass=group)(|");
                for (unsigned i = 0; filter && i < sids->num_values; ++i)
                {
                    char* value = ldb_binary_encode(scratch, sids->values[i]);
                    // Appending may move the string, so its result has to replace filter. After a
                    // failure filter is null, the loop stops, and Search turns the null into an
                    // error.
                    filter =
                        value ? talloc_asprintf_append(filter, "(objectSid=%s)", value) : nullptr;
                }
                filter = filter ? talloc_strdup_append(filter, "))") : nullptr;
                code = Search(ldb, scratch, ldb_get_default_basedn(ldb), LDB_SCOPE_SUBTREE, filter,
                              groupAttributes, found);
            }
            if (code != LDB_SUCCESS)
                return code;
            // Neither search limits the kind of group, so global and universal groups are dropped
            // here. The list is filled after the last search, so a repeated step cannot add a name
            // twice.
            for (unsigned i = 0; i < found->count; ++i)
                if (IsLocalGroup(found->msgs[i]))
                    groups.push_back(TextOf(found->msgs[i], "sAMAccountName"));
            status = kOk;
            return code;
        });
}

std::uint32_t CDirectorySession::LocalGroupMembers(std::string_view groupName,
                                                   std::vector<std::string>& members)
{
    members.clear();
    return Retrying(
        [&](void* scratch, std::uint32_t& status)
        {
            ldb_context* ldb = m_state->ldb;
            const char* groupAttributes[] = {"groupType", nullptr};
            ldb_result* groups = nullptr;
            int code =
                Search(ldb, scratch, ldb_get_default_basedn(ldb), LDB_SCOPE_SUBTREE,
                       FilterWith(scratch, "(&(objectClass=group)(sAMAccountName=%s))", groupName),
                       groupAttributes, groups);
            if (code != LDB_SUCCESS)
                return code;
            // A group that exists but is not local is reported like a missing one. IsLocalGroup is
            // reached only when there is exactly one entry to look at.
            if (groups->count != 1 || !IsLocalGroup(groups->msgs[0]))
            {
                status = kNoSuchAccount;
                return code;
            }
            std::string domain;
            // Asked for before the members, so that a failure here ends the step while the list is
            // still empty.
            if ((code = DomainName(scratch, domain)) != LDB_SUCCESS)
                return code;
            // The members' own entries in one request, named by the group's
            // member values.
            const char* memberAttributes[] = {"sAMAccountName", "objectSid", nullptr};
            ldb_result* found = nullptr;
            // The base is the group, but the entries that come back are the objects its member
            // attribute names, so no search per member is needed.
            code = Search(ldb, scratch, groups->msgs[0]->dn, LDB_SCOPE_BASE, "(objectClass=*)",
                          memberAttributes, found, "member");
            if (code != LDB_SUCCESS)
                return code;
            for (unsigned i = 0; i < found->count; ++i)
            {
                const std::string name = TextOf(found->msgs[i], "sAMAccountName");
                // Foreign security principals come without an account name. One with the SID
                // S-1-5-11 is listed as "NT AUTHORITY\Authenticated Users", while an account
                // "alice" in a domain "EXAMPLE" becomes "EXAMPLE\alice".
                if (name.empty())
                    members.push_back(
                        PrincipalName(SidText(ldb_msg_find_ldb_val(found->msgs[i], "objectSid"))));
                else
                    members.emplace_back(domain).append("\\").append(name);
            }
            status = kOk;
            return code;
        });
}
