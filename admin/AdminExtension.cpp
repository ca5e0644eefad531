#include "admin/AdminExtension.h"

#include "extension/StringTable.h"
#include "pages/Notices.h"
#include "pages/PageHeader.h"

#include <algorithm>
#include <cstring>

CAdminExtension::CAdminExtension() : CServerBase('&') {}

CAdminExtension::~CAdminExtension() = default;

bool CAdminExtension::FillVersionInfo(HSE_VERSION_INFO& version)
{
    CServerBase::FillVersionInfo(version);
    const std::string_view description = LoadTableString(IDS_EXTENSION_DESCRIPTION);
    const std::size_t length =
        std::min<std::size_t>(description.size(), HSE_MAX_EXT_DLL_NAME_LEN - 1);
    std::memcpy(version.lpszExtensionDesc, description.data(), length);
    version.lpszExtensionDesc[length] = '\0';
    return true;
}

std::string CAdminExtension::GetDllName()
{
    std::lock_guard<std::mutex> lock(ExtensionLock);
    return ExtensionPath;
}

void CAdminExtension::SetDllName(std::string_view path, std::string_view ownPath)
{
    // The kept path is the form action and script base of every later page
    // of every user. Only the path under which the web server reaches this
    // module may become it: any other, on this server or another, would let
    // one request point everybody's forms, the password forms included,
    // wherever it chose.
    if (ownPath.empty() || path != ownPath)
        return;
    // Every main-menu request sets the path, nearly always to what it is:
    // then nothing is written, and no other thread's copy of it goes stale.
    std::lock_guard<std::mutex> lock(ExtensionLock);
    if (ExtensionPath != path)
        ExtensionPath.assign(path);
}

void CAdminExtension::WriteHeader(CRequestContext& ctxt, std::string_view title)
{
    WritePageHeader(ctxt, title);
}

void CAdminExtension::WriteNoScriptNotice(CRequestContext& ctxt)
{
    WriteNoScriptPage(PageSite(), ctxt);
}

void CAdminExtension::OpenUnderConstructionNotice(CRequestContext& ctxt)
{
    OpenUnderConstructionDialog(ctxt, GetDllName());
}

CPageSite CAdminExtension::PageSite()
{
    return {*this, GetDllName()};
}
