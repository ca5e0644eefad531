// The ordered table of commands: each row names a command, its handler, its
// type codes (one per parameter) and its parameter-list text. The rows are
// constant; each row has a cache slot for its parsed parameter list, filled
// at the command's first request and kept until the table is destroyed. The
// slots are read and filled under the server's ExtensionLock.
#pragma once

#include "extension/ParameterList.h"

#include <array>
#include <cstddef>
#include <memory>
#include <span>
#include <string_view>
#include <utility>

class CServerBase;
class CRequestContext;

// Upper bound on a command's parameters; binding keeps the values of one
// request in a fixed array of this size.
inline constexpr std::size_t kMaxParameters = 16;

// Calls a handler with the request's values in list order.
using CommandInvoker = void (*)(CServerBase& server, CRequestContext& ctxt,
                                const std::string_view* values);

struct CCommandRow
{
    std::string_view name;
    CommandInvoker invoke;
    std::string_view typeCodes;
    std::string_view parameterText;
    // Taken from a POST body only: its parameters carry a password.
    bool postOnly = false;
};

// Every parameter is a string.
inline constexpr char kStringParameter = 5;

template <auto Handler> struct CCommandThunk;

template <typename Server, typename... Args, void (Server::*Handler)(CRequestContext&, Args...)>
struct CCommandThunk<Handler>
{
    static constexpr std::size_t kArity = sizeof...(Args);
    static_assert(kArity <= kMaxParameters);

    static constexpr std::array<char, kArity> kTypeCodes = []
    {
        std::array<char, kArity> codes{};
        codes.fill(kStringParameter);
        return codes;
    }();

    static void Invoke(CServerBase& server, CRequestContext& ctxt, const std::string_view* values)
    {
        Call(static_cast<Server&>(server), ctxt, values, std::make_index_sequence<kArity>{});
    }

private:
    template <std::size_t... I>
    static void Call(Server& server, CRequestContext& ctxt, const std::string_view* values,
                     std::index_sequence<I...>)
    {
        (server.*Handler)(ctxt, values[I]...);
    }
};

enum class ECommandMethods
{
    GetOrPost,
    PostOnly,
};

// A row whose type codes follow from the handler's string parameters.
template <auto Handler>
constexpr CCommandRow MakeCommand(std::string_view name, std::string_view parameterText,
                                  ECommandMethods methods = ECommandMethods::GetOrPost)
{
    using Thunk = CCommandThunk<Handler>;
    return CCommandRow{name, &Thunk::Invoke,
                       std::string_view(Thunk::kTypeCodes.data(), Thunk::kTypeCodes.size()),
                       parameterText, methods == ECommandMethods::PostOnly};
}

class CommandTable
{
public:
    explicit CommandTable(std::span<const CCommandRow> rows);
    CommandTable(const CommandTable&) = delete;
    CommandTable& operator=(const CommandTable&) = delete;

    std::span<const CCommandRow> Rows() const { return m_rows; }

    // The cache slots; call with the server's ExtensionLock held.
    const ParameterList* CachedList(std::size_t row) const;
    void StoreList(std::size_t row, CParsedParameterList parsed);
    // How many lists have been parsed and stored since the table was built.
    std::size_t StoredLists() const { return m_storedLists; }

private:
    struct CCacheSlot
    {
        std::unique_ptr<ParameterList> list;
        std::unique_ptr<char[]> text;
    };

    std::span<const CCommandRow> m_rows;
    std::unique_ptr<CCacheSlot[]> m_slots;
    std::size_t m_storedLists = 0;
};
