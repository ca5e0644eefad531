/*
 * Leaves the body element open, so whatever the caller writes next lands inside it.
 */
#include "pages/PageHeader.h"

#include "extension/HtmlEscape.h"
#include "extension/RequestContext.h"

void WritePageHeader(CRequestContext& ctxt, std::string_view title)
{
    ctxt.Write("<html>\r\n<head>\r\n<title>");
    WriteHtmlEscaped(ctxt, title);
    ctxt.Write("</title>\r\n</head>\r\n<body>\r\n");
}
