// A loaded extension module: its three entry points, from the first
// GetExtensionVersion to TerminateExtension and the unloading.
#pragma once

#include "platform/isapi/Isapi.h"

#include <memory>
#include <stdexcept>
#include <string>

namespace varnholt::host
{

class CModuleError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

class CExtensionModule
{
public:
    // Loads the module and calls GetExtensionVersion. Throws CModuleError when
    // the module cannot be loaded, lacks an entry point or declines to start;
    // nothing stays loaded then.
    explicit CExtensionModule(const std::string& path);
    // TerminateExtension (HSE_TERM_MUST_UNLOAD), then unloads the module. No
    // request may be running.
    ~CExtensionModule();

    CExtensionModule(const CExtensionModule&) = delete;
    CExtensionModule& operator=(const CExtensionModule&) = delete;

    // One request; safe on several threads at once.
    DWORD HttpExtensionProc(EXTENSION_CONTROL_BLOCK* ecb) const { return m_httpExtensionProc(ecb); }
    const std::string& Description() const { return m_description; }
    DWORD Version() const { return m_version; }

private:
    struct CCloseHandle
    {
        void operator()(void* handle) const;
    };

    std::unique_ptr<void, CCloseHandle> m_handle;
    PFN_HTTPEXTENSIONPROC m_httpExtensionProc = nullptr;
    PFN_TERMINATEEXTENSION m_terminateExtension = nullptr;
    std::string m_description;
    DWORD m_version = 0;
};

} // namespace varnholt::host
