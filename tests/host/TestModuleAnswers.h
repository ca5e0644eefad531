// What the host's test module (TestModule.cpp) answers, which every host that
// mounts it at /varnholt must deliver as it is, and the headers every host
// puts on every answer.
#pragma once

#include "tests/host/HttpClient.h"

#include <cstddef>
#include <gtest/gtest.h>
#include <string>

namespace varnholt::host::test
{

// A GET whose query the module echoes raw, undecoded.
inline const std::string kEchoTarget = "/varnholt?echo&Name=a%2Bb+c%41&x=%zz";
inline const std::string kEchoAnswer =
    "method=GET\nquery=echo&Name=a%2Bb+c%41&x=%zz\npath=/varnholt\n";

// The request whose server variables the module lists.
inline const std::string kVariablesTarget = "/varnholt?vars";
inline const std::string kVariablesBody = "a=1";
inline const std::vector<std::string> kVariablesHeaders = {"X-Custom-Header: hello",
                                                           "Content-Type: text/plain"};

// The module's list for that request from 127.0.0.1 to a server on port,
// logged on as the Administrator, over plain HTTP.
inline std::string VariablesAnswer(unsigned port)
{
    return "AUTH_USER=Administrator\n"
           "REMOTE_USER=Administrator\n"
           "REMOTE_ADDR=127.0.0.1\n"
           "SERVER_NAME=127.0.0.1\n"
           "SERVER_PORT=" +
           std::to_string(port) +
           "\n"
           "HTTPS=off\n"
           "CONTENT_TYPE=text/plain\n"
           "CONTENT_LENGTH=3\n"
           "HTTP_X_CUSTOM_HEADER=hello\n"
           "NO_SUCH_VARIABLE!1413\n"
           "small=0,122,10\n";
}

// How a POST body of size bytes (PatternBody) reaches "body": the first line
// of its answer, then the body as the module read it through lpbData and
// ReadClient in pieces of 7000 bytes.
struct CBodySplit
{
    std::size_t size;
    const char* split;
};

inline constexpr CBodySplit kBodySplits[] = {
    {5, "total=5 available=5 reads=0"},
    {300000, "total=300000 available=49152 reads=36"},
    {1048576, "total=1048576 available=49152 reads=143"},
};
// The same body in chunks of 10000 bytes, with no length declared.
inline constexpr CBodySplit kChunkedBodySplit = {200000, "total=200000 available=49152 reads=22"};

inline void ExpectBodySplit(const CReply& reply, const std::string& body, const char* split)
{
    ASSERT_TRUE(reply.complete);
    EXPECT_EQ(reply.status, 200);
    const auto newline = reply.body.find('\n');
    EXPECT_EQ(reply.body.substr(0, newline), split);
    EXPECT_TRUE(reply.body.substr(newline + 1) == body);
}

// The headers the host puts on every answer, the module's and its own, once.
inline void ExpectHostSecurityHeaders(const CReply& reply)
{
    EXPECT_EQ(reply.Header("X-Frame-Options"), "DENY");
    EXPECT_EQ(reply.HeaderCount("X-Frame-Options"), 1);
    EXPECT_EQ(reply.Header("Content-Security-Policy"), "frame-ancestors 'none'");
    EXPECT_EQ(reply.Header("Referrer-Policy"), "same-origin");
}

} // namespace varnholt::host::test
