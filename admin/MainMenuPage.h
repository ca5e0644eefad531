#pragma once

#include "pages/Page.h"

#include <string>
#include <string_view>

class CAdminExtension;
class CRequestContext;

// The main menu: one button for the user list, one for the group list.
class CMainMenuPage : public CPage
{
public:
    ~CMainMenuPage() override = default;

    void ShowMainMenu(CAdminExtension& extension, CRequestContext& ctxt);
    std::string BuildMainMenuBody(std::string_view path);
};
