/*
 * Keeps the account policy as a single row of the database and guards its ranges twice.
 * IsValidPolicy tests a policy in memory, and the table's CHECK clauses, built from the same range
 * constants, test what is written. CreatePolicyTable has to run before ReadPolicy and WritePolicy,
 * which both look for the row with id 1.
 */
#include "platform/sam/SamPolicy.h"

#include <string>

namespace
{
bool InRange(unsigned value, CSamPolicyRange range)
{
    return value >= range.low && value <= range.high;
}

// For lockout_minutes and the range 1 to 1440 this gives "CHECK (lockout_minutes BETWEEN 1 AND
// 1440)". BETWEEN includes both ends, as InRange does.
std::string RangeCheck(const char* column, CSamPolicyRange range)
{
    return std::string("CHECK (") + column + " BETWEEN " + std::to_string(range.low) + " AND " +
           std::to_string(range.high) + ")";
}

// Binds the policy's values as parameters 1 to 3, in the order of the table.
CQuery& BindPolicy(CQuery& query, const CSamPolicy& policy)
{
    return query.Bind(1, static_cast<std::int64_t>(policy.minPasswordLength))
        .Bind(2, static_cast<std::int64_t>(policy.lockoutThreshold))
        .Bind(3, static_cast<std::int64_t>(policy.lockoutMinutes));
}
} // namespace

bool IsValidPolicy(const CSamPolicy& policy)
{
    return InRange(policy.minPasswordLength, kMinPasswordLengthRange) &&
           InRange(policy.lockoutThreshold, kLockoutThresholdRange) &&
           InRange(policy.lockoutMinutes, kLockoutMinutesRange);
}

void CreatePolicyTable(CConnection& connection, const CSamPolicy& policy)
{
    // One row (id 1); the ranges are part of the table, so that no writer,
    // a hand edit with sqlite3 included, can store a policy that the
    // programs would refuse.
    const std::string table = "CREATE TABLE policy(id INTEGER PRIMARY KEY CHECK (id = 1), "
                              "min_password_length INTEGER NOT NULL " +
                              RangeCheck("min_password_length", kMinPasswordLengthRange) +
                              ", lockout_threshold INTEGER NOT NULL " +
                              RangeCheck("lockout_threshold", kLockoutThresholdRange) +
                              ", lockout_minutes INTEGER NOT NULL " +
                              RangeCheck("lockout_minutes", kLockoutMinutesRange) + ")";
    connection.Execute(table.c_str());
    CQuery insert(connection, "INSERT INTO policy(id, min_password_length, lockout_threshold, "
                              "lockout_minutes) VALUES (1, ?, ?, ?)");
    // The id is fixed in the statement, so the three placeholders match BindPolicy's numbering
    // here and in WritePolicy.
    BindPolicy(insert, policy).Run();
}

CSamPolicy ReadPolicy(CConnection& connection)
{
    CQuery query(connection, "SELECT min_password_length, lockout_threshold, lockout_minutes "
                             "FROM policy WHERE id = 1");
    // A missing row is an error: falling back on CSamPolicy's defaults could quietly loosen what
    // the operator chose.
    if (!query.Step())
        throw CSqliteError(SQLITE_CORRUPT, "the account database holds no policy");
    CSamPolicy policy;
    // The CHECK clauses hold these values between 0 and 1440, so the casts to unsigned change none
    // of them.
    policy.minPasswordLength = static_cast<unsigned>(query.Int(0));
    policy.lockoutThreshold = static_cast<unsigned>(query.Int(1));
    policy.lockoutMinutes = static_cast<unsigned>(query.Int(2));
    return policy;
}

void WritePolicy(CConnection& connection, const CSamPolicy& policy)
{
    CQuery update(connection, "UPDATE policy SET min_password_length = ?, lockout_threshold = ?, "
                              "lockout_minutes = ? WHERE id = 1");
    BindPolicy(update, policy).Run();
}
