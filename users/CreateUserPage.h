// Creating an account: the form for a new user ("create") and its
// submission ("saveuser"). The submission adds a plain account by name,
// reads it back, writes the full name, description and options into it and
// reports the outcome in a message pop-up whose OK goes on to the command
// that the form carried in "Buffer".
#pragma once

#include "pages/Page.h"
#include "platform/netapi/AnsiCodePage.h"
#include "platform/netapi/NetApi.h"

#include <string>
#include <string_view>

class CAdminExtension;
class CRequestContext;

class CCreateUserPage : public CPage
{
public:
    ~CCreateUserPage() override = default;

    // Writes the form page; buffer is handed on with the submission.
    void WriteCreateForm(CAdminExtension& extension, CRequestContext& ctxt,
                         std::string_view buffer);

    // The body of the form page; path is the extension path.
    static std::string BuildCreateForm(std::string_view path, std::string_view buffer);

    // Performs the creation and writes the launch script of the outcome as
    // the whole response. The router raises extension.CreateSubmitCount
    // before the call and resets it after; this resets it on a refusal.
    // An option counts as set only when its value is exactly "on".
    void CreateUser(CAdminExtension& extension, CRequestContext& ctxt, std::string_view buffer,
                    std::string_view username, std::string_view fullname,
                    std::string_view description, std::string_view mustChangePass,
                    std::string_view cannotChangePass, std::string_view neverExpires,
                    std::string_view disabled);

    // Whether name holds a backslash. The second byte of a double-byte
    // character is part of that character and never counts.
    static bool NameHoldsBackslash(std::string_view name,
                                   LeadBytePredicate isLeadByte = AnsiIsLeadByte);

    // Adds the account (wideName, the 16-bit copy of name). True when the
    // creation is to go on: the account was added, or it is the account that
    // the previous submission created and this one repeats it. False after
    // it has written the pop-up that reports the refusal.
    bool AddAccount(CAdminExtension& extension, CRequestContext& ctxt, LPCWSTR wideName,
                    std::string_view name, std::string_view buffer);
};
