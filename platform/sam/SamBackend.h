// The embedded account database as an account backend: the NT rules on top
// of SamRows, one transaction per operation on a pooled connection.
#pragma once

#include "platform/netapi/Backend.h"
#include "platform/sam/ConnectionPool.h"
#include "platform/sam/EnumerationMemo.h"
#include "platform/sam/SamSettings.h"
#include "platform/sam/StoreWatch.h"

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct CUserState;

class CSamBackend final : public IAccountBackend
{
public:
    // Opens connections to an existing database file; throws CSqliteError
    // when the file cannot be opened or is not an account database.
    CSamBackend(std::string path, CSamSettings settings);

    NET_API_STATUS EnumerateUsers(const CAccountToken& caller, DWORD filter, EUserFields fields,
                                  std::uint32_t afterKey, std::size_t maxCount,
                                  CRecordPage<CUserRecord>& page) override;
    NET_API_STATUS GetUser(const CAccountToken& caller, std::u16string_view name,
                           CUserRecord& user) override;
    NET_API_STATUS SetUser(const CAccountToken& caller, std::u16string_view name,
                           const CUserChanges& changes) override;
    NET_API_STATUS AddUser(const CAccountToken& caller, const CNewUser& user) override;
    NET_API_STATUS DeleteUser(const CAccountToken& caller, std::u16string_view name) override;
    NET_API_STATUS EnumerateGroups(const CAccountToken& caller, EGroupScope scope,
                                   std::uint32_t afterKey, std::size_t maxCount,
                                   CRecordPage<CGroupRecord>& page) override;
    NET_API_STATUS GetUserGroups(const CAccountToken& caller, std::u16string_view user,
                                 EGroupScope scope, bool includeIndirect,
                                 std::vector<CMemberName>& groups) override;
    NET_API_STATUS GetGroupMembers(const CAccountToken& caller, EGroupScope scope,
                                   std::u16string_view group,
                                   std::vector<CMemberName>& members) override;
    NET_API_STATUS ChangeGroupMembers(const CAccountToken& caller, EGroupScope scope,
                                      std::u16string_view group,
                                      const std::vector<CMemberName>& members,
                                      EMembershipChange change) override;
    NET_API_STATUS AddGroup(const CAccountToken& caller, EGroupScope scope,
                            const CGroupRecord& group) override;
    NET_API_STATUS DeleteGroup(const CAccountToken& caller, EGroupScope scope,
                               std::u16string_view group) override;
    NET_API_STATUS Logon(std::u16string_view name, const CSecret& password,
                         CLogonResult& result) override;
    NET_API_STATUS ChangePassword(std::u16string_view name, const CSecret& oldPassword,
                                  const CSecret& newPassword) override;
    NET_API_STATUS SetPasswordByName(std::u16string_view name, const CSecret& password) override;
    NET_API_STATUS GetAccountGeneration(std::u16string_view name,
                                        std::uint64_t& generation) override;
    std::uint64_t ChangeMark() override;
    std::chrono::seconds ReadsStayFor() override;

private:
    // A password checked against the policy and hashed before the write
    // transaction starts, so that the slow hash never holds the write lock.
    struct CPreparedPassword
    {
        NET_API_STATUS status = NERR_Success;
        std::optional<std::string> hash;
        std::size_t length = 0;
    };
    CPreparedPassword PreparePassword(const std::optional<CSecret>& password);
    // What the write answers for its password: a refusal of the
    // preparation, or the length checked against the stored policy inside
    // the write's transaction.
    NET_API_STATUS PasswordStatus(CConnection& connection, const CPreparedPassword& password);

    // Runs body(connection) in one transaction; a write commits only when
    // the body answers NERR_Success. SQLite errors become NERR_InternalError.
    NET_API_STATUS Transact(CTransaction::EKind kind,
                            const std::function<NET_API_STATUS(CConnection&)>& body);

    // The flags, lock-out and fields of one write, inside its transaction.
    NET_API_STATUS ApplyChanges(CConnection& connection, const CUserState& target,
                                const CUserChanges& changes, const CPreparedPassword& password,
                                std::int64_t now);

    // Runs body(connection), which makes exactly one SQL statement: SQLite
    // runs a lone statement in a read transaction of its own. SQLite errors
    // become NERR_InternalError.
    NET_API_STATUS ReadOnce(const std::function<NET_API_STATUS(CConnection&)>& body);

    // One member's join or leave inside ChangeGroupMembers' transaction.
    NET_API_STATUS ChangeOneMember(CConnection& connection, EGroupScope scope, std::int64_t group,
                                   const CMemberName& member, EMembershipChange change,
                                   std::int64_t now, std::vector<std::int64_t>& touchedUsers);

    // The rights of a writer, checked inside the write's own transaction.
    NET_API_STATUS CheckAdministrator(CConnection& connection, const CAccountToken& caller);

    enum class ELogonStep
    {
        Done,
        Retry, // the password changed while it was being checked
    };
    ELogonStep CompleteLogon(std::u16string_view name, const std::string& checkedHash,
                             bool passwordMatches, CLogonResult& result, NET_API_STATUS& status);
    // Records a wrong password of user and locks it out when the stored
    // policy says so, inside the logon's write.
    void CountBadPassword(CConnection& connection, const CUserState& user, std::int64_t now);
    bool IsNeverLockedOut(CConnection& connection, const CUserState& user, std::int64_t now);
    const std::string& DummyHash();

    std::int64_t Now() const;

    // One page of an enumeration of kind: up to maxCount records after
    // afterKey (read(after, count, records) appends them from the database
    // to records), starting
    // with those the previous page read ahead, and how many are left after
    // afterKey. keepRecords: whether the next page may take records read
    // ahead here, or only the count.
    template <class Record, class Read>
    std::int64_t ReadPage(CConnection& connection, CEnumerationMemo<Record>& memo,
                          std::int64_t kind, std::uint32_t afterKey, std::size_t maxCount,
                          bool keepRecords, const Read& read, std::vector<Record>& records);

    std::string m_path;
    CSamSettings m_settings;
    CConnectionPool m_pool;
    // Lets a cached logon skip reading its account while nothing was written.
    CStoreWatch m_watch;
    // The pages of enumerations: of whole user records, of level 10, of
    // level 0, and of groups.
    CEnumerationMemo<CUserRecord> m_userPages;
    CEnumerationMemo<CUserRecord> m_userSummaryPages;
    CEnumerationMemo<CUserRecord> m_userNamePages;
    CEnumerationMemo<CGroupRecord> m_groupPages;
    // Writers of this process queue here rather than in SQLite's busy
    // handler, which polls with growing sleeps and lets some writers starve
    // for seconds under load. Other processes still meet the busy timeout.
    std::mutex m_writers;
    std::once_flag m_dummyOnce;
    std::string m_dummyHash;
};
