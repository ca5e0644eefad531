// The three entry points the web server calls. They only find the one server
// object and forward to it.
#include "extension/ServerBase.h"

#define VARNHOLT_EXPORT extern "C" __attribute__((visibility("default")))

VARNHOLT_EXPORT BOOL GetExtensionVersion(HSE_VERSION_INFO* version)
{
    CServerBase* server = CServerBase::Current;
    if (server == nullptr || version == nullptr)
        return FALSE;
    return server->FillVersionInfo(*version) ? TRUE : FALSE;
}

VARNHOLT_EXPORT DWORD HttpExtensionProc(EXTENSION_CONTROL_BLOCK* ecb)
{
    CServerBase* server = CServerBase::Current;
    if (ecb == nullptr)
        return HSE_STATUS_ERROR;
    if (server == nullptr)
    {
        ecb->dwHttpStatusCode = 500;
        return HSE_STATUS_ERROR;
    }
    return server->HandleRequest(*ecb);
}

VARNHOLT_EXPORT BOOL TerminateExtension(DWORD flags)
{
    CServerBase* server = CServerBase::Current;
    if (server == nullptr)
        return TRUE;
    return server->AllowUnload(flags) ? TRUE : FALSE;
}
