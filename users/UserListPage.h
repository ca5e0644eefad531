// The user list ("UserSelection"): every account of the store in one table
// with its name, full name and description, and a "Select" button per row
// that sends the row's name to the next command through a script variable.
#pragma once

#include "pages/Page.h"
#include "platform/netapi/NetApi.h"

#include <cstdint>
#include <string>
#include <string_view>

class CAdminExtension;
class CRequestContext;

class CUserListPage : public CPage
{
public:
    ~CUserListPage() override = default;

    // Writes the whole list page, or, when the store refuses the list, the
    // launch script of an "Internal Error" pop-up that leads back.
    void ShowUserList(CAdminExtension& extension, CRequestContext& ctxt,
                      std::string_view nextCommand);

    // The page body; path is the extension path. Enumerates the accounts
    // through BuildUserRows, so EnumerationResult() tells afterwards whether
    // the body is complete.
    std::string BuildUserListBody(std::string_view path, std::string_view nextCommand);

    // Lists every account (continuing while the store has more), sets the
    // user count and the script names, and returns the table rows. On a
    // refusal the rows and names are those of the entries delivered so far
    // and EnumerationResult() holds the store's code.
    std::string BuildUserRows();

    static std::string BuildUserRow(std::string_view name, std::string_view fullName,
                                    std::string_view comment, std::int32_t index);

    // NERR_Success once every account has been listed.
    NET_API_STATUS EnumerationResult() const { return m_enumerationResult; }
    std::int32_t UserCount() const { return m_userCount; }

private:
    // What BuildUserRows and BuildScriptVariables return, appended to out, so
    // that the body of a large list is built in one string without copies.
    void AppendUserRows(std::string& out);
    void AppendScriptVariables(std::string& out) const;
    // Appends the rows and script names of one delivered block of entries.
    void AppendEntries(const USER_INFO_10* entries, DWORD count, std::string& rows);
    std::string BuildScriptVariables() const;

    std::int32_t m_userCount = 0;
    // The script variables of the rows so far, written with the rows: one
    // string instead of one per name.
    std::string m_script;
    NET_API_STATUS m_enumerationResult = NERR_Success;
};
