// The framing of every page the server writes: the stream it is written to,
// the header lines before it, and the content's beginning and end. Dispatch,
// the error pages and the handlers' pages all stand on these.
#include "extension/ServerBase.h"

std::unique_ptr<CPageStream> CServerBase::CreatePageStream()
{
    return std::make_unique<CPageStream>();
}

void CServerBase::AppendHeader(CRequestContext& ctxt, std::string_view headerLine)
{
    ctxt.Write(headerLine);
    if (ctxt.Stream() != nullptr)
        ctxt.HeaderEnd = ctxt.Stream()->Length();
}

void CServerBase::BeginContent(CRequestContext& ctxt)
{
    AppendHeader(ctxt, "Content-Type: text/html\r\n");
}

void CServerBase::FinishContent(CRequestContext& ctxt)
{
    ctxt.Write("</body></html>");
}
