// A server whose commands only record how they were called, for testing the
// dispatch apart from any page. Its commands carry the parameter lists of
// the extension's own commands.
#pragma once

#include "extension/ServerBase.h"

#include <array>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

class ProbeServer : public CServerBase
{
public:
    struct Call
    {
        std::string Command;
        std::vector<std::string> Values;
    };

    ProbeServer() : CServerBase('&') {}

    CommandTable& GetCommandTable() override;

    template <std::size_t N, typename... Values>
    void Record(CRequestContext& ctxt, Values... values)
    {
        ctxt.Write("ran");
        std::lock_guard<std::mutex> lock(callsLock);
        Calls.push_back({std::string(kNames[N]), {std::string(values)...}});
    }

    void Throw(CRequestContext& ctxt, std::string_view)
    {
        ctxt.Write("<html>half a page");
        throw std::runtime_error("handler failed");
    }

    using CServerBase::SetLeadBytePredicate;

    static constexpr std::array<std::string_view, 6> kNames = {"Display",        "UserSelection",
                                                               "UserDetail",     "UserDetailOption",
                                                               "ChangePassword", "CheckPassword"};

    std::vector<Call> Calls;

private:
    std::mutex callsLock;
};
