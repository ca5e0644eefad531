#include "tests/support/PageRequest.h"

#include "platform/isapi/CommandKey.h"

#include <cctype>
#include <gtest/gtest.h>
#include <string_view>

namespace
{
// Every command that a page names, in a form's command field or in an
// address it opens, is one of the extension's: the pages write the names
// as text of their own, and the command table is where the names are
// defined. A name that the request brought is the client's, passed on
// unchanged (the Destination of a pop-up), and not checked here.
void ExpectKnownCommands(CAdminExtension& extension, std::string_view page,
                         std::string_view request)
{
    constexpr std::string_view kKey = VARNHOLT_COMMAND_KEY;
    for (std::size_t at = page.find(kKey); at != std::string_view::npos;
         at = page.find(kKey, at + 1))
    {
        std::size_t start = at + kKey.size();
        for (const std::string_view joint : {std::string_view("' VALUE='"), std::string_view("=")})
        {
            if (page.substr(start).starts_with(joint))
            {
                start += joint.size();
                break;
            }
        }
        std::size_t end = start;
        while (end < page.size() && std::isalpha(static_cast<unsigned char>(page[end])))
            ++end;
        const std::string_view name = page.substr(start, end - start);
        if (name.empty() || request.find(name) != std::string_view::npos)
            continue;
        EXPECT_NE(extension.FindCommand(name), nullptr)
            << "a page names the command \"" << name << "\", which the extension does not have";
    }
}

PageResponse Run(CAdminExtension& extension, FakeRequest& request, const std::string& sent)
{
    PageResponse response;
    response.Completion = extension.HandleRequest(request.Block());
    response.Status = request.Block().dwHttpStatusCode;
    response.StatusLine = request.StatusLine;
    response.HeaderText = request.HeaderText;
    response.Body = request.Body();
    ExpectKnownCommands(extension, response.Body, sent);
    return response;
}
} // namespace

PageResponse RunGet(CAdminExtension& extension, const std::string& query,
                    const std::string& scriptName)
{
    FakeRequest request("GET", query);
    request.SetScriptName(scriptName);
    return Run(extension, request, query);
}

PageResponse RunPost(CAdminExtension& extension, const std::string& query, const std::string& body)
{
    FakeRequest request("POST", query, body);
    return Run(extension, request, query + "&" + body);
}

std::string FullPage(const std::string& title, const std::string& body)
{
    return "<html>\r\n<head>\r\n<title>" + title + "</title>\r\n</head>\r\n<body>\r\n" + body +
           "</body></html>";
}
