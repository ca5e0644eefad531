// The group list: the local groups, then the global groups, each row with
// its name, description, scope and a "Select" button that submits the group
// to the command of the page's form.
#pragma once

#include "groups/GroupEnumeration.h"
#include "pages/Page.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class CAdminExtension;
class CRequestContext;

class CGroupListPage : public CPage
{
public:
    ~CGroupListPage() override = default;

    // Writes the whole page, or, when the store refuses either enumeration,
    // the launch script of an "Internal Error" pop-up instead (nothing of the
    // page is written then). command is what the form submits.
    void WriteGroupListPage(CAdminExtension& extension, CRequestContext& ctxt,
                            std::string_view command);

    // The body of the page for the groups read; path is the extension path.
    std::string BuildGroupForm(std::string_view path, std::string_view command);
    std::string BuildGroupRow(std::string_view name, std::string_view comment,
                              std::string_view scope, std::int32_t index);

private:
    // Reads both kinds of groups; NERR_Success or the code of the refusal.
    NET_API_STATUS ReadGroups();
    // The rows of the groups read; fills the counts, names and scopes.
    std::string BuildGroupRows();
    std::string BuildScriptVariables() const;
    void ReportRefusedEnumeration(CAdminExtension& extension, CRequestContext& ctxt,
                                  NET_API_STATUS status);

    std::vector<CGroupEntry> m_localGroups;
    std::vector<CGroupEntry> m_globalGroups;

    std::int32_t m_localCount = 0;
    std::int32_t m_globalCount = 0;
    // Per listed group, local ones first: its name through ScriptEscape, and
    // its scope, "Local" or "Global".
    std::vector<std::string> m_names;
    std::vector<std::string> m_scopes;
};
