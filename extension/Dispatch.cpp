// Finding the command of a request and calling its handler.
#include "extension/AnsiScan.h"
#include "extension/ServerBase.h"
#include "platform/isapi/CommandKey.h"

#include <cstring>
#include <strings.h>

namespace
{
constexpr std::string_view kCommandKey = VARNHOLT_COMMAND_KEY;
} // namespace

unsigned StatusForDispatchResult(DispatchResult result)
{
    switch (result)
    {
    case DispatchOk:
        return 200;
    case DispatchWrongCount:
    case DispatchBadPair:
        return 400;
    case DispatchWrongMethod:
        return 405;
    case DispatchNoCommand:
        return 501;
    case DispatchException:
    case DispatchBadListQuote:
    case DispatchEmptyList:
        return 500;
    }
    return 500;
}

const CCommandRow* CServerBase::FindCommand(std::string_view name)
{
    for (const CCommandRow& row : GetCommandTable().Rows())
    {
        if (AnsiEqualNoCase(row.name, name))
            return &row;
    }
    return nullptr;
}

DispatchResult CServerBase::RunCommand(CRequestContext& ctxt, char* queryText,
                                       std::size_t queryLength, const char* commandText)
{
    ctxt.SetStream(CreatePageStream());
    if (queryText == nullptr)
        return DispatchNoCommand;
    char* end = queryText + queryLength;
    // Every reader after this one (the pages, the account store, any C
    // string) would stop at a zero byte and see less than was bound.
    if (std::memchr(queryText, '\0', queryLength) != nullptr)
        return DispatchBadPair;

    bool found = false;
    DispatchResult result = RunWithCommandKey(ctxt, queryText, end, found);
    if (found)
        return result;

    if (commandText != nullptr)
    {
        // Posted with the command as the whole URL query string and the
        // parameters as the whole body.
        const CCommandRow* row = *commandText != '\0' ? FindCommand(commandText) : nullptr;
        if (row == nullptr)
            return DispatchNoCommand;
        return CallCommand(ctxt, *row, queryText != end ? queryText : nullptr, end);
    }
    return RunBareCommand(ctxt, queryText, end);
}

// "MfcISAPICommand=Name&parameters": the key counts only as the first pair.
DispatchResult CServerBase::RunWithCommandKey(CRequestContext& ctxt, char* queryText, char* end,
                                              bool& found)
{
    char* equals = FindByte(queryText, end, '=', m_isLeadByte);
    if (equals == end ||
        !AnsiEqualNoCase(std::string_view(queryText, std::size_t(equals - queryText)), kCommandKey))
        return DispatchNoCommand;
    char* name = equals + 1;
    char* separator = FindByte(name, end, m_delimiter, m_isLeadByte);
    std::string_view commandName(name, std::size_t(separator - name));
    const CCommandRow* row = commandName.empty() ? nullptr : FindCommand(commandName);
    if (row == nullptr)
        return DispatchNoCommand;
    found = true;
    char* parameterText = nullptr;
    if (separator < end)
    {
        *separator = '\0';
        parameterText = separator + 1;
    }
    return CallCommand(ctxt, *row, parameterText, end);
}

// "Name&values" or "Name?values": a command by its bare name in a GET.
DispatchResult CServerBase::RunBareCommand(CRequestContext& ctxt, char* queryText, char* end)
{
    char* separator = FindEitherByte(queryText, end, m_delimiter, '?', m_isLeadByte);
    if (separator < end && *separator == '?' && separator + 1 == end)
    {
        *separator = '\0';
        end = separator;
    }
    std::string_view commandName(queryText, std::size_t(separator - queryText));
    if (commandName.empty() || FindByte(queryText, separator, '=', m_isLeadByte) != separator)
        return DispatchNoCommand;
    const CCommandRow* row = FindCommand(commandName);
    if (row == nullptr)
        return DispatchNoCommand;
    char* parameterText = nullptr;
    if (separator < end)
    {
        *separator = '\0';
        if (separator + 1 < end)
            parameterText = separator + 1;
    }
    return CallCommand(ctxt, *row, parameterText, end);
}

DispatchResult CServerBase::CallCommand(CRequestContext& ctxt, const CCommandRow& row,
                                        char* parameterText, char* end)
{
    // A command that carries a password is taken from a request body only:
    // in a URL it would stay in the request line, the logs and the history.
    const char* method = ctxt.RequestBlock().lpszMethod;
    if (row.postOnly && (method == nullptr || strcasecmp(method, "POST") != 0))
        return DispatchWrongMethod;
    const ParameterList* list = nullptr;
    DispatchResult result = GetParameterList(row, list);
    if (result != DispatchOk)
        return result;
    BoundValues values;
    result = BindParameters(ctxt, *list, parameterText, end, values);
    if (result != DispatchOk)
        return result;
    row.invoke(*this, ctxt, values.data());
    return DispatchOk;
}

// The list is parsed once, at the command's first request, while the lock is
// held, so no request ever sees a half-built list.
DispatchResult CServerBase::GetParameterList(const CCommandRow& row, const ParameterList*& list)
{
    CommandTable& table = GetCommandTable();
    const std::size_t index = std::size_t(&row - table.Rows().data());
    std::lock_guard<std::mutex> lock(ExtensionLock);
    list = table.CachedList(index);
    if (list != nullptr)
        return DispatchOk;
    CParsedParameterList parsed =
        ParseParameterList(row.parameterText, row.typeCodes.size(), m_isLeadByte);
    if (parsed.result != DispatchOk)
        return parsed.result;
    list = parsed.list.get();
    table.StoreList(index, std::move(parsed));
    return DispatchOk;
}
