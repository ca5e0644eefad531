// Requests whose framing two parsers may read differently (a proxy in front
// of the server, and the server): stated once, sent through each host by its
// own test. Each carries, after what the server should answer, a second
// request that creates the account "smuggled"; it must never run.
#pragma once

#include "tests/host/HttpClient.h"

#include <string>
#include <vector>

namespace varnholt::host::test
{

struct CFramingAttack
{
    const char* name;
    std::string bytes;
    int status;
    bool closes; // the connection ends after the answer
    // Apache's own answer where it refuses the request before the module's
    // checks see it (0: the same as status), and whether it then closes.
    int apacheStatus = 0;
    bool apacheCloses = true;
};

// head: a request line's method and target, followed by the lines every
// request here carries (Host, credentials), without the blank line.
inline std::vector<CFramingAttack> FramingAttacks(const std::string& host,
                                                  const std::string& authorization)
{
    using namespace std::string_literals;
    const auto head = [&](const std::string& line)
    { return line + " HTTP/1.1\r\nHost: " + host + "\r\n" + authorization + "\r\n"; };
    const std::string smuggled =
        head("GET /varnholt?MfcISAPICommand=UserDetailOption&Buffer=UserSelection&"
             "Selection=saveuser&Username=smuggled") +
        "\r\n";
    const std::string list = "MfcISAPICommand=UserSelection";
    const std::string chunked = "1d\r\n" + list + "\r\n0\r\n\r\n";
    return {
        {"Content-Length and chunked",
         head("POST /varnholt") + "Content-Length: 4\r\nTransfer-Encoding: chunked\r\n\r\n" +
             chunked + smuggled,
         400, true},
        {"chunked and Content-Length",
         head("POST /varnholt") + "Transfer-Encoding: chunked\r\nContent-Length: 60\r\n\r\n" +
             chunked + smuggled,
         400, true},
        {"two lengths",
         head("POST /varnholt") + "Content-Length: 29\r\nContent-Length: 0\r\n\r\n" + list +
             smuggled,
         400, true},
        {"zero byte in the request line",
         head("GET /varnholt?" + list + "\0&x"s) + "Connection: close\r\n\r\n", 400, true},
        {"zero byte in a header", head("GET /varnholt?" + list) + "X-A: b\0c\r\nX-B: d\r\n\r\n"s,
         400, true},
        {"zero byte in the last header", head("GET /varnholt?" + list) + "X-A: b\0c\r\n\r\n"s, 400,
         true},
        {"two zero bytes in the last header",
         head("GET /varnholt?" + list) + "X-A: b\0\0c\r\n\r\n"s, 400, true},
        {"a header line that begins with a zero byte",
         head("GET /varnholt?" + list) + "\0Transfer-Encoding: chunked\r\n\r\n"s, 400, true},
        {"zero byte in the method", head("GET\0XYZ /varnholt?"s + list) + "\r\n"s, 400, true},
        {"encoded zero byte in the path",
         head("GET /varnholt%00.css?MfcISAPICommand=Display&DllName=%2Fvarnholt") + "\r\n", 400,
         true, 404, false},
        {"a transfer coding other than chunked",
         head("POST /varnholt") + "Transfer-Encoding: gzip\r\n\r\n" + list + smuggled, 400, true},
        {"two transfer codings",
         head("POST /varnholt") + "Transfer-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n\r\n" +
             chunked + smuggled,
         400, true},
        {"a blank before the colon",
         head("POST /varnholt") + "Transfer-Encoding : chunked\r\nContent-Length: 3\r\n\r\n" +
             chunked + smuggled,
         400, true},
        {"a thousand empty pairs",
         head("GET /varnholt?" + list + std::string(3000, '&')) + "Connection: close\r\n\r\n", 200,
         true},
    };
}

} // namespace varnholt::host::test
