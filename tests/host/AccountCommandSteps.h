// The account commands of the real `varnholt` program as tables of steps:
// each step runs the program once and states its exit code and a piece of
// what it prints.
#pragma once

#include "tests/host/ServerProcess.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace varnholt::host::test
{

struct CCommandStep
{
    std::vector<std::string> args;
    int exit;
    // Found in standard output, or in standard error (empty: not checked).
    std::string inOut;
    std::string inErr;
    std::string input = "";
};

inline bool Has(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// Runs each step with common appended (the store's options) and checks it.
inline void RunSteps(const std::vector<CCommandStep>& steps, const std::vector<std::string>& common)
{
    constexpr int kTimeoutMs = 60000;
    for (const CCommandStep& step : steps)
    {
        std::vector<std::string> args = step.args;
        args.insert(args.end(), common.begin(), common.end());
        std::string shown;
        for (const std::string& word : step.args)
            shown += word + " ";
        SCOPED_TRACE(shown);
        const CExit result = RunProgram(args, kTimeoutMs, step.input);
        EXPECT_TRUE(result.exited);
        EXPECT_EQ(result.status, step.exit) << result.err;
        EXPECT_TRUE(Has(result.out, step.inOut)) << result.out;
        EXPECT_TRUE(Has(result.err, step.inErr)) << result.err;
    }
}

} // namespace varnholt::host::test
