// The generic request-dispatch base of the extension object. It parses each
// request, finds its command in the command table, binds the parameters and
// calls the handler, then sends what the handler wrote. It knows nothing of
// user accounts.
#pragma once

#include "extension/CommandTable.h"
#include "extension/DispatchResult.h"
#include "extension/PageStream.h"
#include "extension/RequestContext.h"
#include "platform/isapi/Isapi.h"
#include "platform/netapi/AnsiCodePage.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>

// The values of one request, in parameter-list order. They point into the
// request's own buffer or into the cached defaults, and live until the
// handler returns.
using BoundValues = std::array<std::string_view, kMaxParameters>;

class CServerBase
{
public:
    // The one server object of the module, or null before it is built and
    // after it is destroyed. The exports read it.
    static CServerBase* Current;

    explicit CServerBase(char delimiter);
    CServerBase(const CServerBase&) = delete;
    CServerBase& operator=(const CServerBase&) = delete;

    virtual ~CServerBase();
    // queryText holds queryLength bytes (and a zero byte behind them); it
    // is read by that length, so a zero byte inside it is seen and refused.
    // commandText is the URL query string of a POST, null for a GET.
    virtual DispatchResult RunCommand(CRequestContext& ctxt, char* queryText,
                                      std::size_t queryLength, const char* commandText);
    // Returns true when it wrote a page.
    virtual bool WriteErrorPage(CRequestContext& ctxt, DispatchResult result);
    // One synchronous WriteClient with all the bytes; true on success.
    virtual bool WriteBody(CRequestContext& ctxt, const char* bytes, std::uint32_t count);
    virtual void FinishContent(CRequestContext& ctxt);
    virtual void BeginContent(CRequestContext& ctxt);
    virtual bool AllowUnload(DWORD flags);
    // Processes one whole request; returns HSE_STATUS_SUCCESS or HSE_STATUS_ERROR.
    virtual DWORD HandleRequest(EXTENSION_CONTROL_BLOCK& ecb);
    virtual bool FillVersionInfo(HSE_VERSION_INFO& version);
    // Throws std::bad_alloc when memory is exhausted.
    virtual std::unique_ptr<CPageStream> CreatePageStream();
    virtual CommandTable& GetCommandTable() = 0;

    // Reads the whole POST body into a new zero-terminated buffer; null when
    // it cannot be read.
    std::unique_ptr<char[]> ReadRequestBody(CRequestContext& ctxt);
    // The row of the command with that name, compared without regard to
    // case, or null.
    const CCommandRow* FindCommand(std::string_view name);
    // Binds [parameterText, end) in place; a null parameterText is none.
    // A value that decodes to a zero byte is a bad pair.
    DispatchResult BindParameters(CRequestContext& ctxt, const ParameterList& list,
                                  char* parameterText, char* end, BoundValues& values);
    // Appends a header line; header lines come before any body text.
    void AppendHeader(CRequestContext& ctxt, std::string_view headerLine);

protected:
    std::mutex ExtensionLock;
    const char m_delimiter;

    // Searches of request text step over double-byte characters as this
    // predicate tells; the code page's own by default.
    void SetLeadBytePredicate(LeadBytePredicate predicate) { m_isLeadByte = predicate; }

private:
    DispatchResult CallCommand(CRequestContext& ctxt, const CCommandRow& row, char* parameterText,
                               char* end);
    DispatchResult GetParameterList(const CCommandRow& row, const ParameterList*& list);
    DispatchResult RunWithCommandKey(CRequestContext& ctxt, char* queryText, char* end,
                                     bool& found);
    DispatchResult RunBareCommand(CRequestContext& ctxt, char* queryText, char* end);
    void SendResponse(CRequestContext& ctxt, DWORD& completion);

    LeadBytePredicate m_isLeadByte = AnsiIsLeadByte;
};
