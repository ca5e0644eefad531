// The host's one reading of a query, the cross-site guard's exception for a
// plain navigation to the main menu, against the module's own reading of the
// same bytes: what the guard lets through from anywhere must be exactly the
// main menu, with the mount as its path, and no request whatever may leave
// the module keeping another path than the mount.
//
// Input layout: byte 0 picks the method; for GET the rest is the URL query
// string; for POST the rest is "query\0body".
#include "admin/AdminExtension.h"
#include "host/CrossSiteGuard.h"
#include "tests/support/FakeRequest.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace
{
const std::string kMount = "/varnholt";

CAdminExtension& Extension()
{
    static CAdminExtension extension;
    return extension;
}

// The guard's view: a navigation from another site, with this query.
bool GuardLetsThrough(const std::string& method, const std::string& query)
{
    varnholt::host::CHttpRequest head;
    head.method = method;
    head.path = kMount;
    head.queryString = query;
    head.headers = {{"Host", "127.0.0.1:8080"},
                    {"Sec-Fetch-Site", "cross-site"},
                    {"Sec-Fetch-Mode", "navigate"},
                    {"Sec-Fetch-Dest", "document"}};
    return !varnholt::host::IsRefusedCrossSite(head, {"", kMount});
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    const std::string method = data[0] & 1 ? "POST" : "GET";
    const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
    std::string query = rest;
    std::string body;
    if (method == "POST")
    {
        const std::size_t zero = rest.find('\0');
        query = rest.substr(0, zero);
        body = zero == std::string::npos ? std::string() : rest.substr(zero + 1);
    }
    // The host refuses a zero byte in the URL before anything reads it.
    if (query.find('\0') != std::string::npos)
        return 0;

    FakeRequest request(method, query, body);
    Extension().HandleRequest(request.Block());
    const unsigned status = request.Block().dwHttpStatusCode;

    const std::string kept = Extension().GetDllName();
    if (!kept.empty() && kept != kMount)
        std::abort();
    if (GuardLetsThrough(method, query))
    {
        // What passes from anywhere is the main menu itself.
        if (status != 200 || kept != kMount ||
            request.Body().find("<title>NT Varnholt main selection</title>") == std::string::npos)
            std::abort();
    }
    // A body is read by its length: a zero byte in it is always refused.
    if (method == "POST" && body.find('\0') != std::string::npos && status != 400)
        std::abort();
    return 0;
}
