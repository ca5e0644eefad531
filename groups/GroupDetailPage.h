// The answer to a group chosen in the group list. A group has no page of its
// own: a local group gets an error message that leads back to the list.
#pragma once

#include "pages/Page.h"

#include <string_view>

class CAdminExtension;
class CRequestContext;

class CGroupDetailPage : public CPage
{
public:
    ~CGroupDetailPage() override = default;

    // Writes the launch script of the message pop-up as the whole response;
    // name is the chosen group, which the message does not show.
    void ReportGroupDetail(CAdminExtension& extension, CRequestContext& ctxt,
                           std::string_view name);
};
