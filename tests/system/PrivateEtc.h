// What the tests of the machine's own accounts share inside the private
// mount namespace of private-etc.sh.
#pragma once

#include <optional>
#include <set>
#include <string>

// Null when this process does not run under private-etc.sh; "" inside its
// namespace with /etc mounted over; otherwise why the tests skip.
std::optional<std::string> PrivateEtcSkipReason();

// Why a test of the machine's accounts skips here; nothing inside the
// namespace.
std::optional<std::string> WhyNotInPrivateEtc();

// root's password in the private /etc, set on first use.
const std::string& RootPassword();

// The listed accounts of the private /etc as the namespace began.
const std::set<std::string>& ListedAccountsAtStart();

// Removes every listed account made since (home folders and lock-out tallies
// included) and sets root's password again.
void RestoreAccountsAtStart();
