// The HTTP request and response as the host sees them on either side of the
// module: plain data, independent of the HTTP library, so that the request
// path can be exercised without a network.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace varnholt::host
{

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// The largest request body a host reads unless its configuration says less.
inline constexpr std::size_t kDefaultMaxBody = 1048576;

// Returns the value of the first header of that name (compared without regard
// to case), or null.
const std::string* FindHeader(const HeaderList& headers, const std::string& name);

struct CHttpRequest
{
    std::string method;
    std::string path;        // decoded path, without the query string
    std::string rawTarget;   // the request target exactly as the client sent it
    std::string queryString; // raw, undecoded, without '?'; "" when the URL has none
    std::string protocol;    // "HTTP/1.1"
    HeaderList headers;
    std::string body;
    std::string remoteAddress; // numeric
    std::string serverAddress; // numeric address the server listens on
    unsigned serverPort = 0;
    bool secure = false;
    // The web server's parser saw more bytes in a header line than it
    // handed over (a zero byte inside a value, a folded line).
    bool hiddenBytes = false;
    // When the request's head arrived; requests sent together arrived
    // together, however long they then waited for a thread.
    std::chrono::steady_clock::time_point arrived = std::chrono::steady_clock::now();
};

struct CHttpResponse
{
    unsigned status = 200;
    HeaderList headers;
    std::string body;
    // The reason phrase the module sent after the status ("OK"); "" leaves
    // it to the web server.
    std::string reason;
};

} // namespace varnholt::host
