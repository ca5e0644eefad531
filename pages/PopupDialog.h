// Opens pop-up dialogs and writes the pages shown in them. A launcher writes
// a short script as the whole response: it names the main window
// "Iamtheparentwindow" and opens the pop-up window "confirmdialog" at a URL
// that runs the pop-up command with the dialog's four values.
#pragma once

#include <string_view>

struct CPageSite;
class CRequestContext;

class CPopupDialog
{
public:
    CPopupDialog() = default;
    CPopupDialog(const CPopupDialog&) = delete;
    CPopupDialog& operator=(const CPopupDialog&) = delete;
    virtual ~CPopupDialog() = default;

    // Destination is the follow-up command, or "BACK" to send the main
    // window back one page.
    void OpenMessageDialog(CRequestContext& ctxt, std::string_view title, std::string_view text,
                           std::string_view selection, std::string_view destination,
                           std::string_view dllName);
    void OpenConfirmDialog(CRequestContext& ctxt, std::string_view title, std::string_view text,
                           std::string_view selection, std::string_view destination,
                           std::string_view dllName);
    void OpenPasswordDialog(CRequestContext& ctxt, std::string_view title, std::string_view text,
                            std::string_view selection, std::string_view destination,
                            std::string_view dllName);

    // The pages of the pop-up commands.
    void WriteMessagePage(const CPageSite& site, CRequestContext& ctxt, std::string_view title,
                          std::string_view text, std::string_view selection,
                          std::string_view destination);
    void WriteConfirmPage(const CPageSite& site, CRequestContext& ctxt, std::string_view title,
                          std::string_view text, std::string_view selection,
                          std::string_view destination);
    void WritePasswordPage(const CPageSite& site, CRequestContext& ctxt, std::string_view title,
                           std::string_view text, std::string_view selection,
                           std::string_view destination);
    void CheckPasswords(const CPageSite& site, CRequestContext& ctxt, std::string_view destination,
                        std::string_view selection, std::string_view password1,
                        std::string_view password2);

private:
    void OpenDialog(CRequestContext& ctxt, std::string_view command, std::string_view title,
                    std::string_view text, std::string_view selection, std::string_view destination,
                    std::string_view dllName);
};
