/*
 * Takes password hashes out of an account database and puts them in, each call over a connection
 * it opens for itself. The read runs one ordered query inside a read transaction. The store checks
 * the form of the hash before the file is opened, then finds the account, writes the hash and
 * commits in a single write transaction.
 */
#include "platform/sam/SamPasswordHashes.h"

#include "platform/sam/SamConnection.h"
#include "platform/sam/SamRows.h"

#include <chrono>
#include <crypt.h>

std::vector<std::pair<std::u16string, std::string>>
ReadSamPasswordHashes(const std::string& path, const CSamSettings& settings)
{
    std::unique_ptr<CConnection> connection = OpenSamConnection(path, settings);
    CTransaction read(*connection, CTransaction::EKind::Read);
    CQuery query(*connection, "SELECT p.name, u.password_hash FROM users u "
                              "JOIN principals p ON p.rid = u.rid "
                              "WHERE u.password_hash IS NOT NULL ORDER BY u.rid");
    std::vector<std::pair<std::u16string, std::string>> hashes;
    while (query.Step())
        hashes.emplace_back(query.Text16(0), query.Text(1));
    return hashes;
}

bool IsStorableHash(const std::string& hash)
{
    // The prefix test also makes sure that hash is not empty, which hash.back() below needs.
    if (hash.rfind("$y$", 0) != 0 || hash.size() > 512)
        return false;
    // A NUL byte fails here too, so that c_str() further down shows crypt_checksalt the whole
    // string.
    for (char c : hash)
    {
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                             (c >= '0' && c <= '9') || c == '.' || c == '/' || c == '$';
        if (!allowed)
            return false;
    }
    // "$y$params$salt$hash": four dollar signs, a hash part after the last.
    std::size_t dollars = 0;
    for (char c : hash)
        dollars += c == '$' ? 1 : 0;
    // "$y$j9T$salt$" has its four dollar signs but ends in one: its hash part is empty, and it is
    // refused.
    if (dollars != 4 || hash.back() == '$')
        return false;
    return crypt_checksalt(hash.c_str()) == CRYPT_SALT_OK;
}

NET_API_STATUS SetSamPasswordHash(const std::string& path, const CSamSettings& settings,
                                  std::u16string_view name, const std::string& hash)
{
    if (!IsStorableHash(hash))
        return ERROR_INVALID_PARAMETER;
    try
    {
        std::unique_ptr<CConnection> connection = OpenSamConnection(path, settings);
        CTransaction write(*connection, CTransaction::EKind::Write);
        std::optional<CUserState> user = FindUser(*connection, name);
        if (!user)
            return NERR_UserNotFound;
        const std::int64_t now = settings.clock
                                     ? settings.clock()
                                     : std::chrono::duration_cast<std::chrono::seconds>(
                                           std::chrono::system_clock::now().time_since_epoch())
                                           .count();
        // The new generation belongs to the same transaction as the hash: neither is kept without
        // the Commit below.
        SetPasswordHash(*connection, user->rid, hash, now, NextGeneration(*connection));
        write.Commit();
        return NERR_Success;
    }
    catch (const std::bad_alloc&)
    {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    catch (const std::exception&)
    {
        return NERR_InternalError;
    }
}
