#include "platform/samba/SambaMapping.h"

#include "platform/netapi/Utf8Text.h"

#include <cstdint>

namespace
{
struct CCodeMapping
{
    NET_API_STATUS samba;
    NET_API_STATUS nt;
};

// Measured against Samba 4.17 as a domain controller.
constexpr CCodeMapping kCodeMappings[] = {
    {samba_status::kNoneMapped, NERR_UserNotFound},    // get, set or delete of a missing user
    {samba_status::kNoSuchAccount, NERR_UserNotFound}, // the name is a group's, not a user's
    {samba_status::kPasswordRestriction, NERR_PasswordTooShort},
    {samba_status::kInvalidAccountName, NERR_BadUsername},
    {samba_status::kNotSupported, ERROR_INVALID_LEVEL}, // an add or set at a level it lacks
    {samba_status::kInvalidLevel, ERROR_INVALID_LEVEL},
    {samba_status::kLogonFailed, ERROR_ACCESS_DENIED},
};

// The controller's answers that already are the NT codes callers expect.
constexpr NET_API_STATUS kUnchangedCodes[] = {
    NERR_Success,
    samba_status::kAccessDenied,
    samba_status::kInvalidParameter,
    samba_status::kAccountExists, // told apart by the caller, see above
    NERR_GroupNotFound,
    NERR_UserNotFound,
    NERR_GroupExists,
    NERR_UserExists,
};

// The UF_* flags that have an account-control bit of their own.
struct CFlagBit
{
    DWORD uf;
    DWORD acb;
};
constexpr CFlagBit kFlagBits[] = {
    {UF_ACCOUNTDISABLE, 0x00000001},         // ACB_DISABLED
    {UF_HOMEDIR_REQUIRED, 0x00000002},       // ACB_HOMDIRREQ
    {UF_PASSWD_NOTREQD, 0x00000004},         // ACB_PWNOTREQ
    {UF_TEMP_DUPLICATE_ACCOUNT, 0x00000008}, // ACB_TEMPDUP
    {UF_NORMAL_ACCOUNT, 0x00000010},         // ACB_NORMAL
    {UF_DONT_EXPIRE_PASSWD, 0x00000200},     // ACB_PWNOEXP
    {0x00000080, 0x00000800},                // encrypted text password allowed
    {0x00040000, 0x00001000},                // smartcard required
    {0x00080000, 0x00002000},                // trusted for delegation
    {0x00100000, 0x00004000},                // not delegated
    {0x00200000, 0x00008000},                // use DES key only
    {0x00400000, 0x00010000},                // no Kerberos pre-authentication
};
constexpr DWORD kAcbAutoLock = 0x00000400;

constexpr DWORD kAccountTypes = UF_TEMP_DUPLICATE_ACCOUNT | UF_NORMAL_ACCOUNT |
                                UF_INTERDOMAIN_TRUST_ACCOUNT | UF_WORKSTATION_TRUST_ACCOUNT |
                                UF_SERVER_TRUST_ACCOUNT;
} // namespace

NET_API_STATUS MapSambaStatus(NET_API_STATUS samba)
{
    for (const CCodeMapping& mapping : kCodeMappings)
        if (mapping.samba == samba)
            return mapping.nt;
    for (NET_API_STATUS same : kUnchangedCodes)
        if (same == samba)
            return samba;
    return NERR_InternalError;
}

bool IsControllerAnswer(NET_API_STATUS samba)
{
    if (samba == samba_status::kLogonFailed)
        return false;
    for (const CCodeMapping& mapping : kCodeMappings)
        if (mapping.samba == samba)
            return true;
    for (NET_API_STATUS same : kUnchangedCodes)
        if (same == samba)
            return true;
    return false;
}

NET_API_STATUS AccountControlFromFlags(DWORD requested, DWORD current, DWORD& accountControl)
{
    DWORD type = requested & kAccountTypes;
    DWORD currentType = current & kAccountTypes;
    // A flags word without a type keeps the account's type; another type
    // would turn a person's account into a machine's.
    if (type == 0)
        requested |= currentType;
    else if (type != currentType)
        return ERROR_INVALID_PARAMETER;

    accountControl = 0;
    for (const CFlagBit& bit : kFlagBits)
        if (requested & bit.uf)
            accountControl |= bit.acb;
    // Left out, the lock-out bit unlocks; kept only where it already is.
    if ((requested & UF_LOCKOUT) && (current & UF_LOCKOUT))
        accountControl |= kAcbAutoLock;
    return NERR_Success;
}

std::string Utf8FromWide(std::u16string_view text)
{
    std::string out;
    out.reserve(text.size());
    AppendWideAsUtf8(out, text);
    return out;
}

std::u16string WideFromUtf8(std::string_view text)
{
    // No sequence gives more UTF-16 units than it has bytes (four bytes
    // give two units, a malformed byte one), so the text is written into a
    // buffer of its own length without a check per unit: a list of
    // thousands of accounts converts every name and comment here.
    std::u16string out(text.size(), u'\0');
    char16_t* to = out.data();
    std::size_t i = 0;
    while (i < text.size())
    {
        unsigned char lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80)
        {
            *to++ = lead;
            ++i;
            continue;
        }
        std::size_t length = lead >> 5 == 6 ? 2 : lead >> 4 == 14 ? 3 : lead >> 3 == 30 ? 4 : 0;
        std::uint32_t cp = 0xFFFD;
        if (length > 1 && i + length <= text.size())
        {
            cp = lead & (0x7F >> length);
            for (std::size_t k = 1; k < length; ++k)
            {
                unsigned char next = static_cast<unsigned char>(text[i + k]);
                if ((next & 0xC0) != 0x80)
                {
                    cp = 0xFFFD;
                    length = k;
                    break;
                }
                cp = (cp << 6) | (next & 0x3F);
            }
        }
        else
            length = 1;
        if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            cp = 0xFFFD;
        if (cp >= 0x10000)
        {
            cp -= 0x10000;
            *to++ = static_cast<char16_t>(0xD800 + (cp >> 10));
            *to++ = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        }
        else
            *to++ = static_cast<char16_t>(cp);
        i += length;
    }
    out.resize(static_cast<std::size_t>(to - out.data()));
    return out;
}
