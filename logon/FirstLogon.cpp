/*
 * Answers each request of an account whose password must change, either with an HTML form or by
 * making the change. AnswerFirstLogon takes a POST that carries the form's marker, decodes the
 * three password fields from its body, checks them against each other and hands old and new to the
 * account API. A failed check or a refused change leads back to the form with a message; success
 * leads to a page with a link onward. Nothing is kept between requests, so each POST must bring
 * both passwords again. Text from outside is escaped as the page bodies are built.
 */
#include "logon/FirstLogon.h"

#include "host/UrlEncoding.h"
#include "logon/BasicCredentials.h"
#include "platform/netapi/NetApi.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>
#include <strings.h>

namespace varnholt::host
{

namespace
{

// The form's marker: only a POST that carries it changes anything.
constexpr std::string_view kMarkerField = "FirstLogon";
// FormPage writes this pair into the hidden input unescaped and IsFormPost compares against it
// exactly, so both constants must stay free of HTML special characters.
constexpr std::string_view kMarkerValue = "change";

// What the page says after a change that did not happen.
struct CChangeRefusal
{
    NET_API_STATUS result;
    // Plain text, not HTML: FormPage escapes it, so "server's" goes out as "server&#39;s". Markup
    // put here would show up literally.
    const char* text;
};

// Result codes without a row here get the general sentence in RefusalText, so a new row is needed
// only where the user can be told something more exact.
const CChangeRefusal kChangeRefusals[] = {
    {ERROR_INVALID_PASSWORD, "The old password is wrong."},
    {NERR_PasswordTooShort, "The new password is too short for this server's rules."},
    {NERR_BadPassword, "The new password does not meet this server's rules."},
    {ERROR_ACCOUNT_LOCKED_OUT,
     "This account is locked out after too many wrong passwords. Try again later."},
    {ERROR_ACCOUNT_DISABLED, "This account is disabled."},
    {ERROR_ACCESS_DENIED,
     "This account may not change its own password. Ask an administrator to set a new one."},
    {ERROR_NOT_SUPPORTED, "This server's account database does not let an account change its "
                          "own password here. Ask an administrator to set a new one."},
};

// Works for element text and for quoted attribute values alike, since both kinds of quote are
// replaced. The input is walked once and the output never rescanned, so "<" becomes "&lt;" and not
// "&amp;lt;". Bytes above ASCII pass unchanged.
std::string HtmlText(std::string_view text)
{
    std::string escaped;
    for (unsigned char c : text)
    {
        switch (c)
        {
        case '<':
            escaped += "&lt;";
            break;
        case '>':
            escaped += "&gt;";
            break;
        case '&':
            escaped += "&amp;";
            break;
        case '"':
            escaped += "&quot;";
            break;
        case '\'':
            escaped += "&#39;";
            break;
        default:
            escaped += static_cast<char>(c);
        }
    }
    return escaped;
}

// The name as the page shows it: 16-bit units outside ASCII as character
// references, whatever charset the page is labelled with.
std::string HtmlName(const std::string& userName)
{
    std::string shown;
    for (char16_t unit : DecodeCredentialText(userName))
    {
        // Printable ASCII still goes through HtmlText for the markup characters; the rest becomes
        // a number, so U+00E9 is written as "&#233;".
        if (unit >= 0x20 && unit < 0x7F)
            shown += HtmlText(std::string(1, static_cast<char>(unit)));
        else
            shown += "&#" + std::to_string(static_cast<unsigned>(unit)) + ";";
    }
    return shown;
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    // Outside 0 to 15, so callers can test for a valid digit with >= 0.
    return -1;
}

// One value of an application/x-www-form-urlencoded body; null when the
// field is missing or malformed.
std::optional<std::string> FormField(std::string_view body, std::string_view name)
{
    while (!body.empty())
    {
        // Without a further '&', find gives npos and the minimum turns that into the whole rest.
        // For "a=1&b=2" the first pass takes "a=1" and leaves "b=2"; the second has end 3, and the
        // capped remove_prefix empties the body, which ends the loop.
        const std::size_t end = std::min(body.find('&'), body.size());
        std::string_view pair = body.substr(0, end);
        body.remove_prefix(std::min(end + 1, body.size()));
        const std::size_t equals = pair.find('=');
        // The name is compared as sent, without decoding, and the first match decides. A pair
        // without '=' counts as absent, while "name=" gives an empty value, not null.
        if (equals == std::string_view::npos || pair.substr(0, equals) != name)
            continue;
        std::string value;
        std::string_view encoded = pair.substr(equals + 1);
        for (std::size_t i = 0; i < encoded.size(); ++i)
        {
            if (encoded[i] == '+')
                value += ' ';
            else if (encoded[i] != '%')
                value += encoded[i];
            else if (i + 2 < encoded.size() && HexDigit(encoded[i + 1]) >= 0 &&
                     HexDigit(encoded[i + 2]) >= 0)
            {
                // "%41" gives 4 * 16 + 1 = 65, the letter A. The loop's own step passes the '%',
                // the added 2 its digits. A '%' without two hex digits after it, as in "%4" at the
                // end, makes the whole field null.
                value +=
                    static_cast<char>(HexDigit(encoded[i + 1]) * 16 + HexDigit(encoded[i + 2]));
                i += 2;
            }
            else
                return std::nullopt;
        }
        return value;
    }
    return std::nullopt;
}

// Clears a password's bytes when it goes.
struct CWipedText
{
    std::string text;
    // Runs on every return from AnswerFirstLogon, early refusals included, and before the string
    // frees its buffer. A plain clear of memory about to be freed could be optimized away.
    ~CWipedText() { explicit_bzero(text.data(), text.size()); }
};

// The mount serves twice, as the path and, encoded, as a query value. The result is a bare URL
// whose '&' DonePage still has to escape for the href.
std::string MainMenuTarget(const std::string& mount)
{
    return mount + "?MfcISAPICommand=Display&DllName=" + UrlEncodeQueryValue(mount);
}

// Title and body are inserted as they are, so callers must escape anything variable beforehand.
CHttpResponse Page(unsigned status, const std::string& title, const std::string& body)
{
    CHttpResponse response;
    response.status = status;
    response.body = "<html><head><title>" + title + "</title></head><body><h1>" + title + "</h1>" +
                    body + "</body></html>\r\n";
    // A full page of the host's: never kept, and loaded anew from history.
    response.headers.emplace_back("Content-Type", "text/html");
    return response;
}

// The form, with what went wrong the last time ("" for nothing). The form
// sends UTF-8 whatever the page's charset, as browsers send Basic
// credentials, so that the new password logs on as typed.
CHttpResponse FormPage(const std::string& userName, const std::string& mount,
                       const std::string& problem)
{
    std::string body = "<p>The password of " + HtmlName(userName) +
                       " must be changed before it can be used here. Enter it once more, then "
                       "the new password twice.</p>";
    // The password inputs carry no value, so after a refusal all three must be typed again.
    if (!problem.empty())
        body += "<p><strong id=\"problem\">" + HtmlText(problem) + "</strong></p>";
    body += "<form method=\"POST\" action=\"" + HtmlText(mount) +
            "\" accept-charset=\"utf-8\">"
            "<input type=\"hidden\" name=\"" +
            std::string(kMarkerField) + "\" value=\"" + std::string(kMarkerValue) +
            "\">"
            "<p><label>Old password: <input type=\"password\" name=\"OldPassword\" "
            "autocomplete=\"current-password\"></label></p>"
            "<p><label>New password: <input type=\"password\" name=\"NewPassword\" "
            "autocomplete=\"new-password\"></label></p>"
            "<p><label>New password again: <input type=\"password\" name=\"NewPasswordAgain\" "
            "autocomplete=\"new-password\"></label></p>"
            "<p><input type=\"submit\" value=\"Change password\"></p>"
            "</form>";
    // 403: the request that led here was not served.
    return Page(403, "Change your password", body);
}

// The link leads to a request with the old password, which the logon now finds wrong; the gate's
// 401 challenge then makes the browser ask for the new one.
CHttpResponse DonePage(const std::string& userName, const std::string& mount)
{
    return Page(200, "Password changed",
                "<p>The password of " + HtmlName(userName) +
                    " has been changed. Your browser still holds the old one and asks for the "
                    "new one as you go on.</p><p><a id=\"continue\" href=\"" +
                    HtmlText(MainMenuTarget(mount)) + "\">Continue</a></p>");
}

const char* RefusalText(NET_API_STATUS result)
{
    const auto* row =
        std::find_if(std::begin(kChangeRefusals), std::end(kChangeRefusals),
                     [result](const CChangeRefusal& r) { return r.result == result; });
    return row == std::end(kChangeRefusals) ? "The password could not be changed. Try again, or "
                                              "ask an administrator."
                                            : row->text;
}

bool IsFormPost(const CHttpRequest& request)
{
    // A missing or malformed marker is null, which never equals the value, so such a POST just
    // gets the form.
    return request.method == "POST" && FormField(request.body, kMarkerField) == kMarkerValue;
}

} // namespace

CHttpResponse AnswerFirstLogon(const CHttpRequest& request, const std::string& userName,
                               const std::string& mount)
{
    if (!IsFormPost(request))
        return FormPage(userName, mount, "");
    // A missing or malformed field counts as empty. If all three are missing, the new passwords
    // match each other and the request stops at the comparison with the old one.
    const CWipedText oldPassword{FormField(request.body, "OldPassword").value_or("")};
    const CWipedText newPassword{FormField(request.body, "NewPassword").value_or("")};
    const CWipedText again{FormField(request.body, "NewPasswordAgain").value_or("")};
    // The account API ends its strings at a NUL: what follows one would be
    // dropped unseen, and the checks here would not be of the passwords it
    // takes. No browser sends one, and no logon could carry it.
    for (const CWipedText* field : {&oldPassword, &newPassword, &again})
    {
        if (field->text.find('\0') != std::string::npos)
            return FormPage(userName, mount, "A password cannot hold the character NUL.");
    }
    if (newPassword.text != again.text)
        return FormPage(userName, mount, "The two new passwords differ.");
    if (newPassword.text == oldPassword.text)
        return FormPage(userName, mount, "The new password must differ from the old one.");
    // The gate decodes credentials with this same function before a logon, so the account API
    // receives the new password here in the same 16-bit form as at the next logon.
    const std::u16string name = DecodeCredentialText(userName);
    std::u16string oldWide = DecodeCredentialText(oldPassword.text);
    std::u16string newWide = DecodeCredentialText(newPassword.text);
    const NET_API_STATUS result =
        NetUserChangePassword(nullptr, name.c_str(), oldWide.c_str(), newWide.c_str());
    std::fill(oldWide.begin(), oldWide.end(), u'\0');
    std::fill(newWide.begin(), newWide.end(), u'\0');
    // Any result but success, known or not, shows the form again, so the done page appears only
    // after the API has confirmed the change.
    if (result != NERR_Success)
        return FormPage(userName, mount, RefusalText(result));
    return DonePage(userName, mount);
}

} // namespace varnholt::host
