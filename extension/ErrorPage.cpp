// The error page of a failed dispatch.
#include "extension/HtmlEscape.h"
#include "extension/ServerBase.h"
#include "extension/StringTable.h"

#include <string>

namespace
{
// Puts value in place of the first occurrence of marker.
std::string FillIn(std::string_view text, std::string_view marker, std::string_view value)
{
    std::string filled(text);
    const std::size_t at = filled.find(marker);
    if (at != std::string::npos)
        filled.replace(at, marker.size(), value);
    return filled;
}

unsigned ErrorTextFor(unsigned status)
{
    switch (status)
    {
    case 400:
        return IDS_ERROR_BAD_REQUEST;
    case 405:
        return IDS_ERROR_METHOD_NOT_ALLOWED;
    case 501:
        return IDS_ERROR_NOT_IMPLEMENTED;
    default:
        return IDS_ERROR_SERVER_ERROR;
    }
}

// The request as the web server delivered it, never the body of a POST, and
// never a query that was refused for carrying a password.
std::string_view ShownRequest(const EXTENSION_CONTROL_BLOCK& ecb, unsigned textId)
{
    if (textId == IDS_ERROR_METHOD_NOT_ALLOWED)
        return {};
    if (ecb.lpszQueryString != nullptr)
        return ecb.lpszQueryString;
    if (textId == IDS_ERROR_BAD_REQUEST && ecb.lpszPathInfo != nullptr)
        return ecb.lpszPathInfo;
    return {};
}
} // namespace

bool CServerBase::WriteErrorPage(CRequestContext& ctxt, DispatchResult)
{
    if (ctxt.Stream() == nullptr)
        return false;
    const EXTENSION_CONTROL_BLOCK& ecb = ctxt.RequestBlock();
    const unsigned textId = ErrorTextFor(ecb.dwHttpStatusCode);
    const std::string request = HtmlEscape(ShownRequest(ecb, textId));

    ctxt.ResetStream();
    if (ecb.dwHttpStatusCode == 405)
        AppendHeader(ctxt, "Allow: POST\r\n");
    BeginContent(ctxt);
    ctxt.Write(
        FillIn(LoadTableString(IDS_ERROR_TITLE), "%d", std::to_string(ecb.dwHttpStatusCode)));
    ctxt.Write(FillIn(LoadTableString(textId), "%s", request));
    FinishContent(ctxt);
    return true;
}
