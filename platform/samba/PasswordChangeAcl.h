// "User cannot change password" as a domain keeps it: not a flag of the
// account but two entries in the discretionary ACL of the user object's
// security descriptor (nTSecurityDescriptor), which deny the extended right
// "change password" to Everyone and to SELF. Clearing the option turns them
// into the allowing entries a new account has.
//
// Both functions take the descriptor in its self-relative binary form, as
// the directory returns it when asked for the DACL alone, and know nothing
// of the directory: the worker reads and writes the bytes.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// Whether the descriptor denies the account the right to change its own
// password: an entry (explicit or inherited, not inherit-only) that denies
// the change-password right, or every extended right, to Everyone or SELF.
// nullopt when the bytes are not a well-formed descriptor with a DACL.
std::optional<bool> DeniesPasswordChange(std::string_view descriptor);

// The descriptor with its DACL changed so that the account may (denied
// false) or may not (denied true) change its password: the explicit
// change-password entries for Everyone and SELF are replaced by two denying
// entries at the head of the DACL, or by two allowing entries after its
// explicit denying ones (the order the domain evaluates them in). Every
// other entry stays as it was, in its order. The result holds the DACL alone
// (owner, group and SACL absent), to be written with the DACL as the only
// part that changes. nullopt when the bytes are not a well-formed
// descriptor with a DACL.
std::optional<std::string> WithPasswordChangeDenied(std::string_view descriptor, bool denied);
