// A stand-in extension module for the host's tests. The first word of the
// query string picks what it does, so one loaded module can play every part
// the tests need. TerminateExtension leaves a note in the file named by
// VARNHOLT_TEST_MODULE_MARKER, so a test can see how the host shut it down.
#include "platform/isapi/Isapi.h"
#include "platform/isapi/LastError.h"
#include "platform/netapi/NetApi.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace
{

// Atomic because a host may call the module from several threads at once.
std::atomic<int> activeRequests{0};
std::atomic<int> versionCalls{0};

// Appends and closes the file for each line, so notes keep their order and are on record even if
// the process ends soon after. Without the variable nothing is written.
void Note(const std::string& line)
{
    const char* path = std::getenv("VARNHOLT_TEST_MODULE_MARKER");
    if (!path)
        return;
    if (FILE* file = std::fopen(path, "a"))
    {
        std::fputs((line + "\n").c_str(), file);
        std::fclose(file);
    }
}

// "slow&ms=50" gives "slow"; a query without '&' is returned whole, and an empty one gives "",
// which Handle answers with 501.
std::string FirstWord(const char* query)
{
    const char* end = std::strchr(query, '&');
    return end ? std::string(query, end) : std::string(query);
}

// The value of "name=" in the query, or "".
std::string Parameter(const char* query, const std::string& name)
{
    // The added '&' lets the first parameter match like the others, and keeps "ms=" from matching
    // inside "xms=". For "slow&ms=50" the text is "&slow&ms=50", at is 5 and start is 5 + 2 + 2 =
    // 9, which leaves "50". With no further '&' the count is huge and substr stops at the end.
    // Values are not percent-decoded.
    const std::string text = std::string("&") + query;
    const auto at = text.find("&" + name + "=");
    if (at == std::string::npos)
        return "";
    const auto start = at + name.size() + 2;
    return text.substr(start, text.find('&', start) - start);
}

// Each line in headers must end with its own CRLF, as they are passed on unchanged; "" sends none.
void Send(EXTENSION_CONTROL_BLOCK* ecb, const char* status, const char* headers,
          const std::string& body)
{
    // This call takes the header text through its LPDWORD parameter, hence the casts.
    ecb->ServerSupportFunction(ecb->ConnID, HSE_REQ_SEND_RESPONSE_HEADER, const_cast<char*>(status),
                               nullptr, reinterpret_cast<LPDWORD>(const_cast<char*>(headers)));
    // The blank line that ends the headers goes out as the first written bytes, before the body.
    DWORD blank = 2;
    ecb->WriteClient(ecb->ConnID, const_cast<char*>("\r\n"), &blank, HSE_IO_SYNC);
    DWORD size = static_cast<DWORD>(body.size());
    ecb->WriteClient(ecb->ConnID, const_cast<char*>(body.data()), &size, HSE_IO_SYNC);
    // atoi stops at the space, so "404 Not Found" gives 404.
    ecb->dwHttpStatusCode = static_cast<DWORD>(std::atoi(status));
}

void SendText(EXTENSION_CONTROL_BLOCK* ecb, const std::string& body)
{
    Send(ecb, "200 OK", "Content-Type: text/plain\r\nX-Test-Module: yes\r\n", body);
}

// Success reads "NAME=value" and failure "NAME!error", so a test can tell an empty variable from a
// refused one.
std::string Variable(EXTENSION_CONTROL_BLOCK* ecb, const char* name)
{
    char buffer[256];
    DWORD size = sizeof buffer;
    if (!ecb->GetServerVariable(ecb->ConnID, const_cast<char*>(name), buffer, &size))
        return std::string(name) + "!" + std::to_string(GetLastError());
    // On success size counts the terminating null, which is left out here: "on" comes back with
    // size 3.
    return std::string(name) + "=" + std::string(buffer, size - 1);
}

// The whole body, as the module core reads it: first lpbData, then
// ReadClient in pieces smaller than what remains.
std::string ReadBody(EXTENSION_CONTROL_BLOCK* ecb, int& reads)
{
    std::string body(reinterpret_cast<const char*>(ecb->lpbData), ecb->cbAvailable);
    // If 20000 bytes are announced and 6000 are available, 14000 remain, which takes at least two
    // reads of up to 7000.
    while (body.size() < ecb->cbTotalBytes)
    {
        char piece[7000];
        DWORD size = sizeof piece;
        // size goes in as the room in piece and comes back as the bytes read. A failure or zero
        // bytes ends the loop, so a client that stops early yields a short body instead of an
        // endless wait.
        if (!ecb->ReadClient(ecb->ConnID, piece, &size) || size == 0)
            break;
        body.append(piece, size);
        ++reads;
    }
    return body;
}

DWORD Handle(EXTENSION_CONTROL_BLOCK* ecb)
{
    const char* query = ecb->lpszQueryString;
    const std::string what = FirstWord(query);
    if (what == "echo")
    {
        SendText(ecb, std::string("method=") + ecb->lpszMethod + "\nquery=" + query +
                          "\npath=" + ecb->lpszPathInfo + "\n");
    }
    else if (what == "bare")
    {
        // Names no header of its own, so any that reach the client come from the host.
        Send(ecb, "200 OK", "", "<p>bare</p>");
    }
    else if (what == "override")
    {
        // Claims 999 bytes for a body of 8 and sets its own X-Frame-Options, so a test can see
        // which headers the host replaces and which it lets through.
        Send(ecb, "200 OK",
             "X-Frame-Options: SAMEORIGIN\r\nContent-Length: 999\r\nContent-Type: text/plain\r\n",
             "override");
    }
    else if (what == "status")
    {
        Send(ecb, "404 Not Found", "Content-Type: text/html\r\n", "<p>missing</p>");
    }
    else if (what == "slow")
    {
        // Without "ms" the text is "", atoi gives 0 and the answer comes at once.
        const int ms = std::atoi(Parameter(query, "ms").c_str());
        // The request stays counted in activeRequests while it sleeps.
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        SendText(ecb, "slept " + std::to_string(ms));
    }
    else if (what == "nothing")
    {
        // What the module core does when it cannot read the body.
        ecb->dwHttpStatusCode = 0;
        return HSE_STATUS_ERROR;
    }
    else if (what == "body")
    {
        const DWORD total = ecb->cbTotalBytes;
        const DWORD available = ecb->cbAvailable;
        int reads = 0;
        const std::string body = ReadBody(ecb, reads);
        SendText(ecb, "total=" + std::to_string(total) + " available=" + std::to_string(available) +
                          " reads=" + std::to_string(reads) + "\n" + body);
    }
    else if (what == "adduser")
    {
        // An account-store write with whatever identity the host gave the call.
        std::string name = Parameter(query, "name");
        std::u16string wide(name.begin(), name.end());
        // The password stays null, as do the other fields not set below.
        USER_INFO_1 info{};
        info.usri1_name = wide.data();
        info.usri1_priv = USER_PRIV_USER;
        info.usri1_flags = UF_SCRIPT | UF_NORMAL_ACCOUNT;
        const NET_API_STATUS result =
            NetUserAdd(nullptr, 1, reinterpret_cast<LPBYTE>(&info), nullptr);
        // The reply is 200 even when the account was refused; the outcome is only in the number.
        SendText(ecb, "result=" + std::to_string(result));
    }
    else if (what == "vars")
    {
        std::string text;
        for (const char* name :
             {"AUTH_USER", "REMOTE_USER", "REMOTE_ADDR", "SERVER_NAME", "SERVER_PORT", "HTTPS",
              "CONTENT_TYPE", "CONTENT_LENGTH", "HTTP_X_CUSTOM_HEADER", "NO_SUCH_VARIABLE"})
            text += Variable(ecb, name) + "\n";
        // Too small a buffer: the host says how much it needs.
        char tiny[1];
        // One byte has room for the terminating null alone, so no address fits.
        DWORD size = sizeof tiny;
        const BOOL ok =
            ecb->GetServerVariable(ecb->ConnID, const_cast<char*>("REMOTE_ADDR"), tiny, &size);
        text += "small=" + std::to_string(ok) + "," + std::to_string(GetLastError()) + "," +
                std::to_string(size) + "\n";
        SendText(ecb, text);
    }
    else
    {
        Send(ecb, "501 Not Implemented", "Content-Type: text/plain\r\n", "unknown " + what);
    }
    return HSE_STATUS_SUCCESS;
}

} // namespace

// The host finds these functions by their plain names in the loaded library, so they need C
// linkage and default visibility.
extern "C"
{

    __attribute__((visibility("default"))) BOOL GetExtensionVersion(HSE_VERSION_INFO* version)
    {
        version->dwExtensionVersion = 0x00040000;
        std::strcpy(version->lpszExtensionDesc, "Host test module");
        // The count lives as long as the loaded module: "version 2" means the host asked again
        // without loading it afresh.
        Note("version " + std::to_string(++versionCalls));
        return TRUE;
    }

    __attribute__((visibility("default"))) DWORD HttpExtensionProc(EXTENSION_CONTROL_BLOCK* ecb)
    {
        // Counts the request from before its first action until its whole reply has been handed to
        // the host.
        ++activeRequests;
        const DWORD status = Handle(ecb);
        --activeRequests;
        return status;
    }

    __attribute__((visibility("default"))) BOOL TerminateExtension(DWORD flags)
    {
        // "active=0" shows that no request was inside Handle when the host shut the module down; a
        // higher number shows that it did not wait for them.
        Note("terminate flags=" + std::to_string(flags) +
             " active=" + std::to_string(activeRequests.load()));
        return TRUE;
    }

} // extern "C"
