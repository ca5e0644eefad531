// The in-process extension interface between the web server (host/) and the
// module: the request block, the version record, the request codes and the
// three entry points the module exports. Declared here from what the module
// uses of it; the host fills these records and the module reads them.
#pragma once

#include <cstdint>

using DWORD = std::uint32_t;
using BOOL = int;
using BYTE = unsigned char;
using LPBYTE = BYTE*;
using LPSTR = char*;
using LPCSTR = const char*;
using LPVOID = void*;
using LPDWORD = DWORD*;
// The connection handle is opaque to the module; it only hands it back.
using HCONN = void*;

inline constexpr BOOL TRUE = 1;
inline constexpr BOOL FALSE = 0;

// Completion statuses of HttpExtensionProc.
inline constexpr DWORD HSE_STATUS_SUCCESS = 1;
inline constexpr DWORD HSE_STATUS_SUCCESS_AND_KEEP_CONN = 2;
inline constexpr DWORD HSE_STATUS_PENDING = 3;
inline constexpr DWORD HSE_STATUS_ERROR = 4;

// ServerSupportFunction request codes.
inline constexpr DWORD HSE_REQ_SEND_RESPONSE_HEADER = 3;
// The requests of this platform's web servers, beyond the interface's own
// (whose codes stay below 1000). For both, buffer is a zero-terminated
// account name and *size its length; the web server knows who is logged on.
// HSE_REQ_REMEMBER_CREATION: the request's logged-on account has just
// created that account.
inline constexpr DWORD HSE_REQ_REMEMBER_CREATION = 0x8001;
// HSE_REQ_CLAIM_REPEATED_CREATION: TRUE, once, when the request is a repeat
// of a creation of that account by the same logged-on account, begun after
// it had finished and within a few seconds of it; FALSE otherwise, and from
// a web server that keeps no such record.
inline constexpr DWORD HSE_REQ_CLAIM_REPEATED_CREATION = 0x8002;

// TerminateExtension flags.
inline constexpr DWORD HSE_TERM_ADVISORY_UNLOAD = 1;
inline constexpr DWORD HSE_TERM_MUST_UNLOAD = 2;

// WriteClient flags.
inline constexpr DWORD HSE_IO_SYNC = 1;

inline constexpr DWORD HSE_MAX_EXT_DLL_NAME_LEN = 256;
inline constexpr DWORD HSE_LOG_BUFFER_LEN = 80;

// Error code the host leaves in the thread's last error when the client has
// closed its connection.
inline constexpr DWORD WSAECONNRESET = 10054;

struct HSE_VERSION_INFO
{
    DWORD dwExtensionVersion;
    char lpszExtensionDesc[HSE_MAX_EXT_DLL_NAME_LEN];
};

struct EXTENSION_CONTROL_BLOCK
{
    DWORD cbSize;
    DWORD dwVersion;
    HCONN ConnID;
    DWORD dwHttpStatusCode; // written by the module; the host logs it
    char lpszLogData[HSE_LOG_BUFFER_LEN];
    LPSTR lpszMethod;
    LPSTR lpszQueryString; // without the leading '?', "" when the URL has none
    LPSTR lpszPathInfo;
    LPSTR lpszPathTranslated;
    DWORD cbTotalBytes; // length of the whole body
    DWORD cbAvailable;  // bytes of the body already at lpbData
    LPBYTE lpbData;
    LPSTR lpszContentType;

    // Copies a server variable with its terminating zero into buffer; *size
    // is the room on entry and the bytes written on return.
    BOOL (*GetServerVariable)(HCONN conn, LPSTR name, LPVOID buffer, LPDWORD size);
    // Sends *bytes bytes; on return *bytes holds the number sent.
    BOOL (*WriteClient)(HCONN conn, LPVOID buffer, LPDWORD bytes, DWORD flags);
    // Reads at most *size body bytes; on return *size holds the number read,
    // 0 at the end of the body.
    BOOL (*ReadClient)(HCONN conn, LPVOID buffer, LPDWORD size);
    // HSE_REQ_SEND_RESPONSE_HEADER: buffer is the status line ("200 OK"),
    // dataType the header text (or null); size is unused.
    BOOL(*ServerSupportFunction)
    (HCONN conn, DWORD request, LPVOID buffer, LPDWORD size, LPDWORD dataType);
};

// The entry points of a module, as the host looks them up.
extern "C"
{
    using PFN_GETEXTENSIONVERSION = BOOL (*)(HSE_VERSION_INFO* version);
    using PFN_HTTPEXTENSIONPROC = DWORD (*)(EXTENSION_CONTROL_BLOCK* ecb);
    using PFN_TERMINATEEXTENSION = BOOL (*)(DWORD flags);
}
