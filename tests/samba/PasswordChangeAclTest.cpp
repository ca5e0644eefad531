// "Cannot change password" in a user object's security descriptor, on
// descriptors built here byte by byte in the directory's binary form.
#include "platform/samba/PasswordChangeAcl.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace
{
// Writes the low byte first whatever the host's byte order: 0x8004 becomes 04 80.
std::string Le16(std::uint16_t v)
{
    return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
}

// The low half goes first, so 0xF01FF becomes FF 01 0F 00.
std::string Le32(std::uint32_t v)
{
    return Le16(static_cast<std::uint16_t>(v & 0xFFFF)) + Le16(static_cast<std::uint16_t>(v >> 16));
}

// Takes ints so that values above 127 can be listed without a cast, and keeps zero bytes, which
// would end a C string.
std::string Bytes(std::initializer_list<int> values)
{
    std::string out;
    for (int v : values)
        out += static_cast<char>(v);
    return out;
}

// The second byte of a SID counts its sub-authorities, four bytes each after a head of eight. One
// makes 12 bytes, as here; kDomainAdmins has two and so 16.
const std::string kEveryone = Bytes({1, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0});
const std::string kSelf = Bytes({1, 1, 0, 0, 0, 0, 0, 5, 10, 0, 0, 0});
const std::string kAuthenticated = Bytes({1, 1, 0, 0, 0, 0, 0, 5, 11, 0, 0, 0});
const std::string kDomainAdmins = Bytes({1, 2, 0, 0, 0, 0, 0, 5, 32, 0, 0, 0, 0x20, 2, 0, 0});
// ab721a53-... (change password) and ab721a54-... (another extended right).
const std::string kChangePassword = Bytes(
    {0x53, 0x1a, 0x72, 0xab, 0x2f, 0x1e, 0xd0, 0x11, 0x98, 0x19, 0, 0xaa, 0, 0x40, 0x52, 0x9b});
// Differs from kChangePassword in the first byte alone, so a match has to compare that byte too.
const std::string kOtherRight = Bytes(
    {0x54, 0x1a, 0x72, 0xab, 0x2f, 0x1e, 0xd0, 0x11, 0x98, 0x19, 0, 0xaa, 0, 0x40, 0x52, 0x9b});

constexpr std::uint8_t kAllowed = 0, kDenied = 1, kAllowedObject = 5, kDeniedObject = 6;
constexpr std::uint8_t kInheritOnly = 0x08, kInherited = 0x10;
// kAll includes the kControlAccess bit, so an entry with this mask grants extended rights as well.
constexpr std::uint32_t kControlAccess = 0x100, kReadProperty = 0x10, kAll = 0xF01FF;
constexpr std::uint16_t kDaclPresent = 0x4, kSaclPresent = 0x10, kAutoInherited = 0x400,
                        kSelfRelative = 0x8000;

// The size field counts the four header bytes too: for kEveryone it is 4 + 4 for the mask + 12 for
// the SID = 20.
std::string Ace(std::uint8_t type, std::uint8_t flags, std::uint32_t mask, const std::string& sid)
{
    std::string body = Le32(mask) + sid;
    return Bytes({type, flags}) + Le16(static_cast<std::uint16_t>(4 + body.size())) + body;
}

// Adds a flags word and, if objectType is given, its 16-byte GUID before the SID. With kEveryone
// the size is 4 + 4 + 4 + 16 + 12 = 40. An empty objectType clears the flag and leaves the GUID
// out, which makes the entry cover every extended right.
std::string ObjectAce(std::uint8_t type, std::uint8_t flags, std::uint32_t mask,
                      const std::string& objectType, const std::string& sid)
{
    std::string body = Le32(mask) + Le32(objectType.empty() ? 0 : 1) + objectType + sid;
    return Bytes({type, flags}) + Le16(static_cast<std::uint16_t>(4 + body.size())) + body;
}

// The ACL header is eight bytes: revision, padding, total size, entry count, padding. Two 40-byte
// entries give a size of 88. Revision 4 is the one that allows object entries.
std::string Acl(const std::vector<std::string>& aces)
{
    std::string body;
    for (const std::string& ace : aces)
        body += ace;
    return Bytes({4, 0}) + Le16(static_cast<std::uint16_t>(8 + body.size())) +
           Le16(static_cast<std::uint16_t>(aces.size())) + Le16(0) + body;
}

// A self-relative descriptor; with an owner, it comes before the DACL.
std::string Descriptor(std::uint16_t control, const std::vector<std::string>& aces,
                       const std::string& owner = "")
{
    // The fixed header takes 20 bytes, so the DACL starts at 20, or at 32 behind a 12-byte owner.
    std::uint32_t daclAt = static_cast<std::uint32_t>(20 + owner.size());
    // The offsets run owner, group, SACL, DACL. Group and SACL stay 0 even when control carries
    // kSaclPresent.
    return Bytes({1, 0}) + Le16(control | kSelfRelative) + Le32(owner.empty() ? 0 : 20) + Le32(0) +
           Le32(0) + Le32(daclAt) + owner + Acl(aces);
}

// These constants are built from the ones above while the program starts, in order of definition,
// so they must stay below them.
const std::string kAllowEveryone =
    ObjectAce(kAllowedObject, 0, kControlAccess, kChangePassword, kEveryone);
const std::string kAllowSelf = ObjectAce(kAllowedObject, 0, kControlAccess, kChangePassword, kSelf);
const std::string kDenyEveryone =
    ObjectAce(kDeniedObject, 0, kControlAccess, kChangePassword, kEveryone);
const std::string kDenySelf = ObjectAce(kDeniedObject, 0, kControlAccess, kChangePassword, kSelf);

struct CReadCase
{
    const char* what;
    std::vector<std::string> aces;
    bool denied;
};

TEST(PasswordChangeAcl, TellsWhetherTheAccountMayChangeItsPassword)
{
    const CReadCase cases[] = {
        {"a new account's allowing entries", {kAllowEveryone, kAllowSelf}, false},
        {"denied to both", {kDenyEveryone, kDenySelf, kAllowEveryone, kAllowSelf}, true},
        {"denied to Everyone alone", {kDenyEveryone, kAllowSelf}, true},
        {"denied to SELF alone", {kDenySelf}, true},
        {"denied by an inherited entry",
         {ObjectAce(kDeniedObject, kInherited, kControlAccess, kChangePassword, kEveryone)},
         true},
        {"an inherit-only denial is for the children",
         {ObjectAce(kDeniedObject, kInheritOnly, kControlAccess, kChangePassword, kEveryone)},
         false},
        {"denied to another trustee",
         {ObjectAce(kDeniedObject, 0, kControlAccess, kChangePassword, kAuthenticated)},
         false},
        {"another extended right denied",
         {ObjectAce(kDeniedObject, 0, kControlAccess, kOtherRight, kEveryone)},
         false},
        {"every extended right denied",
         {ObjectAce(kDeniedObject, 0, kControlAccess, "", kSelf)},
         true},
        {"a plain denial of extended rights", {Ace(kDenied, 0, kControlAccess, kEveryone)}, true},
        {"a plain denial of something else", {Ace(kDenied, 0, kReadProperty, kEveryone)}, false},
        {"no entries at all", {}, false},
    };
    for (const CReadCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The result is an optional, and an empty one does not equal false, so a descriptor
        // refused as malformed fails the cases that expect no denial too.
        EXPECT_EQ(DeniesPasswordChange(Descriptor(kDaclPresent, c.aces)), c.denied);
    }
}

TEST(PasswordChangeAcl, SettingAndClearingKeepEveryOtherEntryInItsPlace)
{
    const std::string otherDenial =
        ObjectAce(kDeniedObject, 0, kControlAccess, kOtherRight, kAuthenticated);
    const std::string admins = Ace(kAllowed, 0, kAll, kDomainAdmins);
    const std::string inherited = Ace(kAllowed, kInherited, kReadProperty, kAuthenticated);
    // Inherited, so an edit must leave it in place, and inherit-only, so it does not count for
    // this object. That is why the cleared descriptor below reads as not denied.
    const std::string inheritedDenial =
        ObjectAce(kDeniedObject, kInherited | kInheritOnly, kControlAccess, kChangePassword, kSelf);
    // As the directory hands it over: an owner before the DACL, a SACL
    // flag, and the allowing entries of a new account among the others.
    const std::string start = Descriptor(
        kDaclPresent | kAutoInherited | kSaclPresent,
        {otherDenial, admins, kAllowEveryone, kAllowSelf, inheritedDenial, inherited}, kEveryone);

    std::optional<std::string> denied = WithPasswordChangeDenied(start, true);
    ASSERT_TRUE(denied);
    // The two denials go to the front, ahead of the entries that allow, and the account's own
    // allowing entries are gone. The expected result has neither owner nor SACL flag: only the
    // DACL and the auto-inherited flag are carried over, and the DACL moves from offset 32 to 20.
    EXPECT_EQ(*denied,
              Descriptor(kDaclPresent | kAutoInherited, {kDenyEveryone, kDenySelf, otherDenial,
                                                         admins, inheritedDenial, inherited}));
    EXPECT_EQ(DeniesPasswordChange(*denied), true);
    EXPECT_EQ(WithPasswordChangeDenied(*denied, true), denied) << "setting twice changes nothing";

    std::optional<std::string> allowed = WithPasswordChangeDenied(*denied, false);
    ASSERT_TRUE(allowed);
    // Clearing does not restore the starting order: the allowing entries come back right after the
    // remaining explicit denial, ahead of admins, which they followed at the start.
    EXPECT_EQ(*allowed,
              Descriptor(kDaclPresent | kAutoInherited, {otherDenial, kAllowEveryone, kAllowSelf,
                                                         admins, inheritedDenial, inherited}));
    EXPECT_EQ(DeniesPasswordChange(*allowed), false);

    // An inherited denial cannot be taken away here, and still counts.
    const std::string inheritedOnly = Descriptor(
        kDaclPresent,
        {ObjectAce(kDeniedObject, kInherited, kControlAccess, kChangePassword, kEveryone)});
    std::optional<std::string> cleared = WithPasswordChangeDenied(inheritedOnly, false);
    ASSERT_TRUE(cleared);
    // Clearing reports success although the denial still holds, so a caller that needs the real
    // state has to read it again.
    EXPECT_EQ(DeniesPasswordChange(*cleared), true);
}

TEST(PasswordChangeAcl, MalformedDescriptorsAreRefused)
{
    // The edits below rely on this layout: a 20-byte header, the ACL header at 20, the first entry
    // at 28 and 108 bytes in all. A change to Descriptor or Acl moves these offsets.
    const std::string good = Descriptor(kDaclPresent, {kAllowEveryone, kAllowSelf});
    std::string noDacl = good;
    // Byte 2 is the low half of the control word, which holds kDaclPresent. The self-relative bit
    // is in byte 3 and stays set.
    noDacl[2] = 0;
    std::string daclOutside = good;
    // The DACL offset is at 16. Set to 108, the descriptor's own size, it points just past the
    // last byte.
    daclOutside.replace(16, 4, Le32(static_cast<std::uint32_t>(good.size())));
    std::string aclTooLong = good;
    // The ACL's size is at 22. Raised from 88 to 108, it would end at 128, which is 20 bytes too
    // far.
    aclTooLong.replace(22, 2, Le16(static_cast<std::uint16_t>(good.size())));
    std::string moreAcesThanThere = good;
    moreAcesThanThere.replace(24, 2, Le16(3));
    std::string emptyAce = good;
    // A walk that adds the entry's size to reach the next one would stay on this entry for ever.
    emptyAce.replace(28 + 2, 2, Le16(0));
    std::string shortSid = good;
    // Skips the entry's header, mask, flags and GUID to reach the SID at 56, then its count at 57.
    // Nine would need 8 + 36 = 44 bytes where the entry has 12 left.
    shortSid[28 + 4 + 4 + 4 + 16 + 1] = 9; // nine sub-authorities that are not there

    const std::pair<const char*, std::string> cases[] = {
        {"empty", ""},
        {"a header cut short", good.substr(0, 12)},
        {"no DACL", noDacl},
        {"the DACL past the end", daclOutside},
        {"an ACL longer than the descriptor", aclTooLong},
        {"more entries than there are", moreAcesThanThere},
        {"an entry of size 0", emptyAce},
        {"a SID past its entry", shortSid},
    };
    // The unedited descriptor has to be accepted first; otherwise the refusals below could come
    // from a mistake in the builders.
    ASSERT_EQ(DeniesPasswordChange(good), false);
    for (const auto& [what, bytes] : cases)
    {
        SCOPED_TRACE(what);
        EXPECT_EQ(DeniesPasswordChange(bytes), std::nullopt);
        EXPECT_EQ(WithPasswordChangeDenied(bytes, true), std::nullopt);
    }
}
} // namespace
