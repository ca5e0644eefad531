// The account policy of one embedded database. It is stored in the database
// itself, so that every process that opens the file (the server, `varnholt
// passwd`, each Apache child) enforces the same rules, and a change made by
// one of them holds for the others from their next operation on.
#pragma once

#include "platform/sam/Sqlite.h"

#include <optional>

struct CSamPolicy
{
    // Passwords shorter than this (in characters) get NERR_PasswordTooShort.
    unsigned minPasswordLength = 8;
    // Consecutive bad passwords that lock an account out; 0 never locks.
    // Off unless the operator turns it on: anyone who knows an account's
    // name could otherwise keep its owner out.
    unsigned lockoutThreshold = 0;
    // How long a lock-out lasts, and how long a bad password counts towards
    // the threshold.
    unsigned lockoutMinutes = 30;

    bool operator==(const CSamPolicy&) const = default;
};

// The range each value of a policy must lie in. The longest minimum is what
// the password form can send (its fields take 14 characters): a longer one
// would refuse every password set through the pages.
struct CSamPolicyRange
{
    unsigned low;
    unsigned high;
};
inline constexpr CSamPolicyRange kMinPasswordLengthRange{1, 14};
inline constexpr CSamPolicyRange kLockoutThresholdRange{0, 1000};
inline constexpr CSamPolicyRange kLockoutMinutesRange{1, 1440};

bool IsValidPolicy(const CSamPolicy& policy);

// Makes the table of the policy and stores policy in it, inside the caller's
// write transaction. The table itself refuses values out of range.
void CreatePolicyTable(CConnection& connection, const CSamPolicy& policy);

// The stored policy, inside the caller's transaction (or as one statement of
// its own). Throws CSqliteError when the database has none.
CSamPolicy ReadPolicy(CConnection& connection);

// Replaces the stored policy inside the caller's write transaction. Throws
// CSqliteError when a value is out of range.
void WritePolicy(CConnection& connection, const CSamPolicy& policy);
