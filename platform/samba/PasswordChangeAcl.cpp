/*
 * Decodes the DACL of a binary security descriptor, tests it for entries that deny the
 * change-password right, and builds a new descriptor with those entries swapped. Both public
 * functions start at ParseDacl, which checks every length before it splits the list into CAce
 * records; bytes it cannot follow end in nullopt. The records are views into the caller's
 * descriptor, so that buffer must outlive them. The writing path copies kept entries byte for
 * byte, which preserves even kinds that the parser does not interpret. No state is held between
 * calls.
 */
#include "platform/samba/PasswordChangeAcl.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

namespace
{
// The binary layout of a self-relative security descriptor and its ACL.
constexpr std::size_t kDescriptorHeader = 20;
constexpr std::size_t kAclHeader = 8;
constexpr std::size_t kAceHeader = 4;
constexpr std::uint16_t kDaclPresent = 0x0004;
constexpr std::uint16_t kSelfRelative = 0x8000;
// The control bits that describe the DACL; the others belong to the parts
// the result leaves out.
constexpr std::uint16_t kDaclControl = kDaclPresent | 0x0008 /* defaulted */ |
                                       0x0400 /* auto-inherited */ | 0x1000 /* protected */ |
                                       0x0100 /* auto-inherit required */;
constexpr std::uint8_t kAclRevisionDs = 4; // the revision that may hold object entries

constexpr std::uint8_t kAccessDenied = 1;
constexpr std::uint8_t kAccessAllowedObject = 5;
constexpr std::uint8_t kAccessDeniedObject = 6;
constexpr std::uint8_t kInheritOnly = 0x08;
constexpr std::uint8_t kInherited = 0x10;
constexpr std::uint32_t kObjectTypePresent = 0x1;
constexpr std::uint32_t kInheritedObjectTypePresent = 0x2;
constexpr std::uint32_t kControlAccess = 0x100; // extended rights

// ab721a53-1e2f-11d0-9819-00aa0040529b, User-Change-Password, as stored.
constexpr std::array<std::uint8_t, 16> kChangePasswordRight = {
    0x53, 0x1a, 0x72, 0xab, 0x2f, 0x1e, 0xd0, 0x11, 0x98, 0x19, 0x00, 0xaa, 0x00, 0x40, 0x52, 0x9b};
constexpr std::array<std::uint8_t, 12> kEveryone = {1, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0};
constexpr std::array<std::uint8_t, 12> kSelf = {1, 1, 0, 0, 0, 0, 0, 5, 10, 0, 0, 0};

// Reads little-endian without a bounds check: the caller must know that at + 1 is inside bytes.
// The casts stop a signed char from spreading its sign into the high bits; bytes 04 80 give
// 0x8004.
std::uint16_t U16(std::string_view bytes, std::size_t at)
{
    return static_cast<std::uint16_t>(static_cast<std::uint8_t>(bytes[at]) |
                                      static_cast<std::uint8_t>(bytes[at + 1]) << 8);
}

std::uint32_t U32(std::string_view bytes, std::size_t at)
{
    return static_cast<std::uint32_t>(U16(bytes, at)) |
           static_cast<std::uint32_t>(U16(bytes, at + 2)) << 16;
}

void PutU16(std::string& out, std::uint16_t value)
{
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>(value >> 8);
}

void PutU32(std::string& out, std::uint32_t value)
{
    PutU16(out, static_cast<std::uint16_t>(value & 0xFFFF));
    PutU16(out, static_cast<std::uint16_t>(value >> 16));
}

// The size test comes first, so an absent (empty) field matches nothing and std::equal stays in
// range. The cast matters where char is signed: 0xAB would otherwise compare as a negative number.
template <std::size_t N> bool Equals(std::string_view bytes, const std::array<std::uint8_t, N>& v)
{
    return bytes.size() == N &&
           std::equal(v.begin(), v.end(), bytes.begin(),
                      [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); });
}

// One entry of the DACL, with what the option looks at.
struct CAce
{
    // A view into the descriptor, as are the two below; nothing is copied until the new DACL is
    // put together.
    std::string_view bytes; // the whole entry
    std::uint8_t type = 0;
    std::uint8_t flags = 0;
    std::uint32_t mask = 0;
    std::string_view objectType; // empty when absent
    std::string_view trustee;    // the SID
    bool Inherited() const { return flags & kInherited; }
    bool ForEveryoneOrSelf() const { return Equals(trustee, kEveryone) || Equals(trustee, kSelf); }
    bool IsChangePasswordEntry() const
    {
        // Allowing and denying entries both count, whatever their mask, so that a rewrite in
        // either direction removes the former pair instead of adding to it.
        return (type == kAccessAllowedObject || type == kAccessDeniedObject) &&
               Equals(objectType, kChangePasswordRight) && ForEveryoneOrSelf();
    }
};

// The length of a SID at the start of bytes, 0 when it does not fit.
std::size_t SidLength(std::string_view bytes)
{
    if (bytes.size() < 8 || bytes[0] != 1)
        return 0;
    // Eight fixed bytes, then four for each sub-authority: a count of 1 gives 12, the size of
    // kEveryone and kSelf.
    std::size_t length = 8 + 4 * static_cast<std::size_t>(static_cast<std::uint8_t>(bytes[1]));
    return length <= bytes.size() ? length : 0;
}

// Expects at least the four header bytes, which ParseDacl has checked. False means that the entry
// is too short for the fields it declares, and it makes the whole descriptor unreadable.
bool ParseAce(std::string_view bytes, CAce& ace)
{
    ace.bytes = bytes;
    ace.type = static_cast<std::uint8_t>(bytes[0]);
    ace.flags = static_cast<std::uint8_t>(bytes[1]);
    if (bytes.size() < kAceHeader + 4)
        return true; // an entry of a kind that holds no mask: kept as it is
    ace.mask = U32(bytes, kAceHeader);
    std::size_t at = kAceHeader + 4;
    if (ace.type == kAccessAllowedObject || ace.type == kAccessDeniedObject)
    {
        if (bytes.size() < at + 4)
            return false;
        std::uint32_t objectFlags = U32(bytes, at);
        at += 4;
        if (objectFlags & kObjectTypePresent)
        {
            if (bytes.size() < at + 16)
                return false;
            ace.objectType = bytes.substr(at, 16);
            at += 16;
        }
        // Skipped only to find the SID behind it. The size check below covers this step, and it
        // must come before substr(at), which throws when at lies past the end.
        if (objectFlags & kInheritedObjectTypePresent)
            at += 16;
        if (bytes.size() < at)
            return false;
    }
    // Higher types keep an empty trustee, so they match neither Everyone nor SELF and pass through
    // a rewrite unchanged.
    if (ace.type <= kAccessDeniedObject)
    {
        std::size_t sid = SidLength(bytes.substr(at));
        if (sid == 0)
            return false;
        ace.trustee = bytes.substr(at, sid);
    }
    return true;
}

struct CDacl
{
    std::uint16_t control = 0;
    std::uint8_t revision = 0;
    std::vector<CAce> aces;
};

std::optional<CDacl> ParseDacl(std::string_view descriptor)
{
    if (descriptor.size() < kDescriptorHeader || descriptor[0] != 1)
        return std::nullopt;
    CDacl dacl;
    dacl.control = U16(descriptor, 2);
    std::uint32_t offset = U32(descriptor, 16);
    // An offset of 0 is a DACL marked present but without a list, which has no entries to edit.
    // The subtraction cannot wrap, since the size is at least 20 here.
    if (!(dacl.control & kDaclPresent) || !(dacl.control & kSelfRelative) || offset == 0 ||
        offset > descriptor.size() - kAclHeader)
        return std::nullopt;
    std::string_view acl = descriptor.substr(offset);
    std::uint16_t size = U16(acl, 2);
    std::uint16_t count = U16(acl, 4);
    if (size < kAclHeader || size > acl.size())
        return std::nullopt;
    // Cut to the size the ACL declares, so that no entry can reach into bytes that follow it.
    acl = acl.substr(0, size);
    dacl.revision = static_cast<std::uint8_t>(acl[0]);
    std::size_t at = kAclHeader;
    for (std::uint16_t i = 0; i < count; ++i)
    {
        if (acl.size() < at + kAceHeader)
            return std::nullopt;
        std::uint16_t aceSize = U16(acl, at + 2);
        if (aceSize < kAceHeader || acl.size() < at + aceSize)
            return std::nullopt;
        if (!ParseAce(acl.substr(at, aceSize), dacl.aces.emplace_back()))
            return std::nullopt;
        at += aceSize;
    }
    return dacl;
}

bool DeniesChangePassword(const CAce& ace)
{
    // An inherit-only entry affects child objects, not this one, and without the control-access
    // bit an entry says nothing about extended rights.
    if (ace.flags & kInheritOnly || !ace.ForEveryoneOrSelf() || !(ace.mask & kControlAccess))
        return false;
    if (ace.type == kAccessDenied)
        return true;
    // A denying object entry without an object type covers every extended right, this one
    // included.
    return ace.type == kAccessDeniedObject &&
           (ace.objectType.empty() || Equals(ace.objectType, kChangePasswordRight));
}

std::string ChangePasswordEntry(std::uint8_t type, const std::array<std::uint8_t, 12>& trustee)
{
    std::string ace;
    ace += static_cast<char>(type);
    ace += '\0'; // neither inherited nor inheritable: this account's own
    // 4 + 4 + 4 + 16 + 12 = 40 bytes: header, mask, object flags, right and SID.
    PutU16(ace, static_cast<std::uint16_t>(kAceHeader + 4 + 4 + 16 + trustee.size()));
    PutU32(ace, kControlAccess);
    PutU32(ace, kObjectTypePresent);
    ace.append(kChangePasswordRight.begin(), kChangePasswordRight.end());
    ace.append(trustee.begin(), trustee.end());
    return ace;
}
} // namespace

std::optional<bool> DeniesPasswordChange(std::string_view descriptor)
{
    std::optional<CDacl> dacl = ParseDacl(descriptor);
    if (!dacl)
        return std::nullopt;
    // One matching denial decides, wherever it stands in the list; a DACL without entries gives
    // false.
    for (const CAce& ace : dacl->aces)
        if (DeniesChangePassword(ace))
            return true;
    return false;
}

std::optional<std::string> WithPasswordChangeDenied(std::string_view descriptor, bool denied)
{
    std::optional<CDacl> dacl = ParseDacl(descriptor);
    if (!dacl)
        return std::nullopt;
    std::vector<std::string_view> kept;
    for (const CAce& ace : dacl->aces)
        if (ace.Inherited() || !ace.IsChangePasswordEntry())
            kept.push_back(ace.bytes);

    // Denying entries go first; allowing ones after the explicit denials,
    // before every other allowing entry and everything inherited.
    std::size_t insertAt = 0;
    if (!denied)
        for (const CAce& ace : dacl->aces)
        {
            bool explicitDenial =
                !ace.Inherited() && (ace.type == kAccessDenied || ace.type == kAccessDeniedObject);
            if (!explicitDenial)
                break;
            // insertAt is an index into kept, so entries being removed are passed over but not
            // counted. With (deny change, deny other, allow other), kept is (deny other, allow
            // other) and insertAt is 1: the new pair lands between them.
            if (!ace.IsChangePasswordEntry())
                ++insertAt;
        }
    std::uint8_t type = denied ? kAccessDeniedObject : kAccessAllowedObject;
    std::string entries[] = {ChangePasswordEntry(type, kEveryone),
                             ChangePasswordEntry(type, kSelf)};

    std::string aces;
    // Runs one step past the last kept entry, so the pair is still written when insertAt equals
    // kept.size(), as with an empty DACL.
    for (std::size_t i = 0; i <= kept.size(); ++i)
    {
        if (i == insertAt)
            for (const std::string& entry : entries)
                aces += entry;
        if (i < kept.size())
            aces.append(kept[i]);
    }
    std::size_t count = kept.size() + 2;
    std::size_t aclSize = kAclHeader + aces.size();
    // Both header fields are 16 bits wide; a larger value would be cut short by the casts below.
    if (aclSize > 0xFFFF || count > 0xFFFF)
        return std::nullopt;

    std::string out;
    out += '\1';
    out += '\0';
    // Bits about the owner, group and SACL are dropped with those parts: 0x8C14 becomes 0x8404.
    PutU16(out, static_cast<std::uint16_t>((dacl->control & kDaclControl) | kSelfRelative));
    PutU32(out, 0); // owner
    PutU32(out, 0); // group
    PutU32(out, 0); // SACL
    // The ACL follows the header directly, so its offset is the header's size.
    PutU32(out, kDescriptorHeader);
    // An ACL of revision 2 is raised to 4, because the new pair are object entries; a higher
    // revision stays.
    out += static_cast<char>(std::max(dacl->revision, kAclRevisionDs));
    out += '\0';
    PutU16(out, static_cast<std::uint16_t>(aclSize));
    PutU16(out, static_cast<std::uint16_t>(count));
    PutU16(out, 0);
    out += aces;
    return out;
}
