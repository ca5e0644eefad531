#include "tests/support/PageRequest.h"

namespace
{
PageResponse Run(CAdminExtension& extension, FakeRequest& request)
{
    PageResponse response;
    response.Completion = extension.HandleRequest(request.Block());
    response.Status = request.Block().dwHttpStatusCode;
    response.StatusLine = request.StatusLine;
    response.HeaderText = request.HeaderText;
    response.Body = request.Body();
    return response;
}
} // namespace

PageResponse RunGet(CAdminExtension& extension, const std::string& query,
                    const std::string& scriptName)
{
    FakeRequest request("GET", query);
    request.SetScriptName(scriptName);
    return Run(extension, request);
}

PageResponse RunPost(CAdminExtension& extension, const std::string& query, const std::string& body)
{
    FakeRequest request("POST", query, body);
    return Run(extension, request);
}

std::string FullPage(const std::string& title, const std::string& body)
{
    return "<html>\r\n<head>\r\n<title>" + title + "</title>\r\n</head>\r\n<body>\r\n" + body +
           "</body></html>";
}
