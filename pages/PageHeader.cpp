// The page header that opens every full page.
#include "extension/AdminExtension.h"
#include "extension/HtmlEscape.h"

void CAdminExtension::WriteHeader(CRequestContext& ctxt, std::string_view title)
{
    ctxt.Write("<html>\r\n<head>\r\n<title>");
    WriteHtmlEscaped(ctxt, title);
    ctxt.Write("</title>\r\n</head>\r\n<body>\r\n");
}
