#include "host/ExtensionModule.h"

#include <cstring>
#include <dlfcn.h>

namespace varnholt::host
{

namespace
{

template <typename Function>
Function FindEntryPoint(void* handle, const char* name, const std::string& path)
{
    void* symbol = dlsym(handle, name);
    if (!symbol)
        throw CModuleError(path + " does not export " + name);
    return reinterpret_cast<Function>(symbol);
}

} // namespace

void CExtensionModule::CCloseHandle::operator()(void* handle) const
{
    dlclose(handle);
}

CExtensionModule::CExtensionModule(const std::string& path)
{
    // RTLD_NOW: a missing symbol shows at start, not in the middle of a request.
    // RTLD_LOCAL: the module's own symbols stay its own.
    m_handle.reset(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL));
    if (!m_handle)
    {
        const char* reason = dlerror();
        throw CModuleError("cannot load " + path + ": " + (reason ? reason : "unknown error"));
    }
    auto getExtensionVersion =
        FindEntryPoint<PFN_GETEXTENSIONVERSION>(m_handle.get(), "GetExtensionVersion", path);
    m_httpExtensionProc =
        FindEntryPoint<PFN_HTTPEXTENSIONPROC>(m_handle.get(), "HttpExtensionProc", path);
    m_terminateExtension =
        FindEntryPoint<PFN_TERMINATEEXTENSION>(m_handle.get(), "TerminateExtension", path);

    HSE_VERSION_INFO version{};
    if (!getExtensionVersion(&version))
        throw CModuleError(path + " declined to start (GetExtensionVersion returned false)");
    m_version = version.dwExtensionVersion;
    // The module may have filled all 256 bytes without a terminating zero.
    m_description.assign(version.lpszExtensionDesc,
                         strnlen(version.lpszExtensionDesc, sizeof version.lpszExtensionDesc));
}

CExtensionModule::~CExtensionModule()
{
    // A module whose GetExtensionVersion failed never gets here: the
    // constructor threw and only the handle was closed.
    m_terminateExtension(HSE_TERM_MUST_UNLOAD);
}

} // namespace varnholt::host
