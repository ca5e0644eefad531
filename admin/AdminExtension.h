// The extension object: the one CServerBase of the module, with a handler
// for each command of its command table, and the site of its pages. Each
// handler is defined beside the pages of its command (users/, groups/); the
// pages that several commands share (pages/) know only its CPageSite.
#pragma once

#include "extension/ServerBase.h"
#include "pages/PageSite.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

class CAdminExtension : public CServerBase
{
public:
    CAdminExtension();
    ~CAdminExtension() override;

    bool FillVersionInfo(HSE_VERSION_INFO& version) override;
    CommandTable& GetCommandTable() override;

    // Command handlers; the values arrive decoded and live until they return.
    void Display(CRequestContext& ctxt, std::string_view dllName);
    void UserSelection(CRequestContext& ctxt, std::string_view buffer, std::string_view selection);
    void GroupSelection(CRequestContext& ctxt, std::string_view buffer, std::string_view selection);
    void UserDetail(CRequestContext& ctxt, std::string_view buffer, std::string_view selection);
    void GroupDetail(CRequestContext& ctxt, std::string_view buffer, std::string_view selection);
    void UserDetailOption(CRequestContext& ctxt, std::string_view buffer,
                          std::string_view selection, std::string_view username,
                          std::string_view fullname, std::string_view description,
                          std::string_view mustChangePass, std::string_view cannotChangePass,
                          std::string_view neverExpires, std::string_view disabled,
                          std::string_view lockedOut);
    void DeleteUser(CRequestContext& ctxt, std::string_view buffer, std::string_view selection);
    void ChangePassword(CRequestContext& ctxt, std::string_view buffer, std::string_view selection);
    void CheckPassword(CRequestContext& ctxt, std::string_view destination,
                       std::string_view selection, std::string_view password1,
                       std::string_view password2);
    void MakeDialog(CRequestContext& ctxt, std::string_view title, std::string_view text,
                    std::string_view selection, std::string_view destination);
    void MakeConfirm(CRequestContext& ctxt, std::string_view title, std::string_view text,
                     std::string_view selection, std::string_view destination);
    void MakePassword(CRequestContext& ctxt, std::string_view title, std::string_view text,
                      std::string_view selection, std::string_view destination);

    // Writes the page header with the title.
    void WriteHeader(CRequestContext& ctxt, std::string_view title);
    // A copy of the extension path, taken under ExtensionLock.
    std::string GetDllName();
    // This server and a copy of the extension path, for the pages that
    // several commands share.
    CPageSite PageSite();
    // Keeps path as the extension path when it is ownPath, the URL path under
    // which the web server reaches the module (its SCRIPT_NAME); any other
    // path leaves the extension path as it was.
    void SetDllName(std::string_view path, std::string_view ownPath);

    void WriteNoScriptNotice(CRequestContext& ctxt);
    void OpenUnderConstructionNotice(CRequestContext& ctxt);

    // Counts the submissions of the creation form; changed only by atomic
    // operations. Whether a submission repeats a creation is the web
    // server's to tell (HSE_REQ_CLAIM_REPEATED_CREATION): a count of this
    // process alone would answer differently in each process of a server.
    std::atomic<std::int32_t> CreateSubmitCount{0};

private:
    std::string ExtensionPath;
};
