// The ordered table of commands: each row names a command, its handler, its
// type codes (one per parameter) and its parameter-list text. The rows are
// constant; each row has a cache slot for its parsed parameter list, filled
// at the command's first request and kept until the table is destroyed. The
// slots are read and filled under the server's ExtensionLock.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <span>
#include <string_view>
#include <utility>

#include "extension/ParameterList.h"

class CServerBase;
class CRequestContext;

// Upper bound on a command's parameters; binding keeps the values of one
// request in a fixed array of this size.
inline constexpr std::size_t kMaxParameters = 16;

// Calls a handler with the request's values in list order.
using CommandInvoker = void (*)(CServerBase& server, CRequestContext& ctxt,
                                const std::string_view* values);

struct CommandRow
{
    std::string_view Name;
    CommandInvoker Invoke;
    std::string_view TypeCodes;
    std::string_view ParameterText;
    // Taken from a POST body only: its parameters carry a password.
    bool PostOnly = false;
};

// Every parameter is a string.
inline constexpr char kStringParameter = 5;

template <auto Handler> struct CommandThunk;

template <typename Server, typename... Args, void (Server::*Handler)(CRequestContext&, Args...)>
struct CommandThunk<Handler>
{
    static constexpr std::size_t Arity = sizeof...(Args);
    static_assert(Arity <= kMaxParameters);

    static constexpr std::array<char, Arity> TypeCodes = []
    {
        std::array<char, Arity> codes{};
        codes.fill(kStringParameter);
        return codes;
    }();

    static void Invoke(CServerBase& server, CRequestContext& ctxt, const std::string_view* values)
    {
        Call(static_cast<Server&>(server), ctxt, values, std::make_index_sequence<Arity>{});
    }

private:
    template <std::size_t... I>
    static void Call(Server& server, CRequestContext& ctxt, const std::string_view* values,
                     std::index_sequence<I...>)
    {
        (server.*Handler)(ctxt, values[I]...);
    }
};

enum class CommandMethods
{
    GetOrPost,
    PostOnly,
};

// A row whose type codes follow from the handler's string parameters.
template <auto Handler>
constexpr CommandRow MakeCommand(std::string_view name, std::string_view parameterText,
                                 CommandMethods methods = CommandMethods::GetOrPost)
{
    using Thunk = CommandThunk<Handler>;
    return CommandRow{name, &Thunk::Invoke,
                      std::string_view(Thunk::TypeCodes.data(), Thunk::TypeCodes.size()),
                      parameterText, methods == CommandMethods::PostOnly};
}

class CommandTable
{
public:
    explicit CommandTable(std::span<const CommandRow> rows);
    CommandTable(const CommandTable&) = delete;
    CommandTable& operator=(const CommandTable&) = delete;

    std::span<const CommandRow> Rows() const { return rows; }

    // The cache slots; call with the server's ExtensionLock held.
    const ParameterList* CachedList(std::size_t row) const;
    void StoreList(std::size_t row, ParsedParameterList parsed);
    // How many lists have been parsed and stored since the table was built.
    std::size_t StoredLists() const { return storedLists; }

private:
    struct CacheSlot
    {
        std::unique_ptr<ParameterList> List;
        std::unique_ptr<char[]> Text;
    };

    std::span<const CommandRow> rows;
    std::unique_ptr<CacheSlot[]> slots;
    std::size_t storedLists = 0;
};
