// The router of every form that acts on an account ("UserDetailOption"):
// the action word in "Selection" picks the operation, tested in the order of
// kRoutes, byte for byte.
#include "admin/AdminExtension.h"
#include "pages/PopupDialog.h"
#include "users/CreateUserPage.h"
#include "users/DeleteUserPage.h"
#include "users/PasswordChangePage.h"
#include "users/UserPropertiesPage.h"

#include <array>
#include <string_view>

namespace
{
// The values of one request, as the form sent them.
struct CDetailRequest
{
    // The members are views into text that the caller of UserDetailOption holds. An action that
    // wants to keep a value beyond its own call has to copy it.
    std::string_view buffer;
    std::string_view username;
    std::string_view fullname;
    std::string_view description;
    std::string_view mustChangePass;
    std::string_view cannotChangePass;
    std::string_view neverExpires;
    std::string_view disabled;
    std::string_view lockedOut;
};

using RouteAction = void (*)(CAdminExtension& extension, CRequestContext& ctxt,
                             const CDetailRequest& request);

// Pairs one value of "Selection" with the function that answers it. The plain function pointer
// lets the table be constexpr, so an action cannot capture state and gets everything through its
// three parameters.
struct CRoute
{
    std::string_view word;
    RouteAction action;
};

void NoScript(CAdminExtension& extension, CRequestContext& ctxt, const CDetailRequest&)
{
    extension.WriteNoScriptNotice(ctxt);
}

void UnderConstruction(CAdminExtension& extension, CRequestContext& ctxt, const CDetailRequest&)
{
    extension.OpenUnderConstructionNotice(ctxt);
}

void Save(CAdminExtension& extension, CRequestContext& ctxt, const CDetailRequest& request)
{
    CUserPropertiesPage page;
    page.SaveUserProperties(extension, ctxt, request.username, request.fullname,
                            request.description, request.mustChangePass, request.cannotChangePass,
                            request.neverExpires, request.disabled, request.lockedOut);
}

void Create(CAdminExtension& extension, CRequestContext& ctxt, const CDetailRequest& request)
{
    CCreateUserPage page;
    page.WriteCreateForm(extension, ctxt, request.buffer);
}

// The count tells a repeated submission of the creation form from a new
// one; CreateUser reads it and resets it on a refusal.
void SaveNewUser(CAdminExtension& extension, CRequestContext& ctxt, const CDetailRequest& request)
{
    // Counted before CreateUser runs, because CreateUser reads the count: starting from 0, a first
    // submission sees 1 and a repeated one sees 2.
    ++extension.CreateSubmitCount;
    {
        CCreateUserPage page;
        page.CreateUser(extension, ctxt, request.buffer, request.username, request.fullname,
                        request.description, request.mustChangePass, request.cannotChangePass,
                        request.neverExpires, request.disabled);
    }
    // Puts the count back to 0 if it stands at exactly 2, in one atomic step. After a first
    // submission that leaves it at 1 the exchange fails and the 1 stays, so that the next
    // submission is seen as 2; after that one the count starts again from 0. On failure the
    // exchange overwrites second, which is not used again.
    std::int32_t second = 2;
    extension.CreateSubmitCount.compare_exchange_strong(second, 0);
}

void Delete(CAdminExtension& extension, CRequestContext& ctxt, const CDetailRequest& request)
{
    CDeleteUserPage page;
    page.ConfirmDelete(extension, ctxt, request.username);
}

void Password(CAdminExtension& extension, CRequestContext& ctxt, const CDetailRequest& request)
{
    CPasswordChangePage page;
    page.PromptForPassword(extension, ctxt, request.username);
}

// The words are those that the buttons of the detail page hand to SetMe, plus "VOID", which its
// hidden field holds until the page's script has run, and "saveuser" for the creation form. Whole
// words are compared, so "save" does not catch "saveuser". A new button needs an entry here, or
// its request ends in Unrecognised.
constexpr std::array kRoutes = {
    CRoute{"VOID", NoScript},
    CRoute{"save", Save},
    CRoute{"create", Create},
    CRoute{"saveuser", SaveNewUser},
    CRoute{"delete", Delete},
    CRoute{"hours", UnderConstruction},
    CRoute{"groups", UnderConstruction},
    CRoute{"account", UnderConstruction},
    CRoute{"logonto", UnderConstruction},
    CRoute{"password", Password},
    CRoute{"dialin", UnderConstruction},
    CRoute{"profile", UnderConstruction},
};

// Also answers an empty "Selection", which the detail page's script sets on loading and which
// stays if the form is sent without SetMe having run.
void Unrecognised(CAdminExtension& extension, CRequestContext& ctxt)
{
    CPopupDialog dialog;
    dialog.OpenMessageDialog(ctxt, "Unrecognised request",
                             "<BR>Unable to recognise the request made.<BR><BR>", "", "BACK",
                             extension.GetDllName());
}
} // namespace

void CAdminExtension::UserDetailOption(CRequestContext& ctxt, std::string_view buffer,
                                       std::string_view selection, std::string_view username,
                                       std::string_view fullname, std::string_view description,
                                       std::string_view mustChangePass,
                                       std::string_view cannotChangePass,
                                       std::string_view neverExpires, std::string_view disabled,
                                       std::string_view lockedOut)
{
    // Filled by position, in the order the members are declared. All nine are string views, so the
    // compiler would not notice two of them swapped.
    const CDetailRequest request{buffer,       username,       fullname,
                                 description,  mustChangePass, cannotChangePass,
                                 neverExpires, disabled,       lockedOut};
    for (const CRoute& route : kRoutes)
    {
        if (route.word == selection)
        {
            // The first match ends the search, so one request runs at most one action.
            route.action(*this, ctxt, request);
            return;
        }
    }
    Unrecognised(*this, ctxt);
}
