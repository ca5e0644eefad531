// The whole request path in memory, against an embedded account database:
// method, query string and body, the body split between the bytes already
// read and those fetched through ReadClient.
//
// Input layout: byte 0 picks the method and the ANSI code page, byte 1 the
// split of the body and the size of ReadClient's pieces; the rest is
// "query\0body".
#include "admin/AdminExtension.h"
#include "platform/netapi/AnsiCodePage.h"
#include "platform/netapi/Backend.h"
#include "platform/netapi/Identity.h"
#include "platform/sam/SamDatabase.h"
#include "tests/support/FakeRequest.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace
{
const char* const kMethods[] = {"GET", "POST", "get", "Post", "PUT", ""};

CAdminExtension& Extension()
{
    static CAdminExtension extension;
    return extension;
}

// A fresh embedded database in a temporary folder, with its Administrator
// logged on: the inputs create, change and delete accounts for real.
AccountTokenPtr Administrator()
{
    static AccountTokenPtr token = []
    {
        char folder[] = "/tmp/varnholt-fuzz-XXXXXX";
        if (mkdtemp(folder) == nullptr)
            std::abort();
        static const std::string root = folder;
        std::atexit([] { std::filesystem::remove_all(root); });
        const std::string path = root + "/accounts.db";
        CSamSettings settings;
        settings.hashCost = 1;
        settings.syncEveryCommit = false;
        settings.policy.minPasswordLength = 1;
        const std::string password = CreateSamDatabase(path, settings);
        SetAccountBackend(OpenSamBackend(path, settings));
        AccountTokenPtr admin;
        if (LogonAccount(u"Administrator", AnsiToWide(password), admin) != NERR_Success)
            std::abort();
        return admin;
    }();
    return token;
}

void CheckResponse(const FakeRequest& request, DWORD completion)
{
    const unsigned status = request.Block().dwHttpStatusCode;
    const bool known = status == 0 || status == 200 || status == 400 || status == 405 ||
                       status == 500 || status == 501;
    if (!known || (completion != HSE_STATUS_SUCCESS && completion != HSE_STATUS_ERROR))
        std::abort();
    if (completion == HSE_STATUS_SUCCESS && status != 200)
        std::abort();
    if (request.HeaderCalls > 1)
        std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    const char* method = kMethods[data[0] % std::size(kMethods)];
    SetAnsiCodePage((data[0] / std::size(kMethods)) % 2 == 0 ? EAnsiCodePage::Utf8
                                                             : EAnsiCodePage::Windows1252);
    const std::string rest(reinterpret_cast<const char*>(data + 2), size - 2);
    const std::size_t zero = rest.find('\0');
    // The query string is a C string for the module, so it ends at the zero.
    const std::string query = rest.substr(0, zero);
    const std::string body = zero == std::string::npos ? std::string() : rest.substr(zero + 1);
    const std::size_t available = body.empty() ? 0 : (data[1] * body.size()) / 255;
    const std::size_t chunk = 1 + (data[1] & 0x0F);

    CImpersonationScope scope(Administrator());
    FakeRequest request(method, query, body, available, chunk);
    const DWORD completion = Extension().HandleRequest(request.Block());
    CheckResponse(request, completion);
    return 0;
}
