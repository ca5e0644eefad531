// The router of every form that acts on an account ("UserDetailOption"):
// the action word in "Selection" picks the operation, tested in the order of
// kRoutes, byte for byte.
#include <array>
#include <string_view>

#include "admin/AdminExtension.h"
#include "pages/PopupDialog.h"
#include "users/CreateUserPage.h"
#include "users/DeleteUserPage.h"
#include "users/PasswordChangePage.h"
#include "users/UserPropertiesPage.h"

namespace
{
// The values of one request, as the form sent them.
struct SDetailRequest
{
    std::string_view Buffer;
    std::string_view Username;
    std::string_view Fullname;
    std::string_view Description;
    std::string_view MustChangePass;
    std::string_view CannotChangePass;
    std::string_view NeverExpires;
    std::string_view Disabled;
    std::string_view LockedOut;
};

using RouteAction = void (*)(CAdminExtension& extension, CRequestContext& ctxt,
                             const SDetailRequest& request);

struct SRoute
{
    std::string_view Word;
    RouteAction Action;
};

void NoScript(CAdminExtension& extension, CRequestContext& ctxt, const SDetailRequest&)
{
    extension.WriteNoScriptNotice(ctxt);
}

void UnderConstruction(CAdminExtension& extension, CRequestContext& ctxt, const SDetailRequest&)
{
    extension.OpenUnderConstructionNotice(ctxt);
}

void Save(CAdminExtension& extension, CRequestContext& ctxt, const SDetailRequest& request)
{
    CUserPropertiesPage page;
    page.SaveUserProperties(extension, ctxt, request.Username, request.Fullname,
                            request.Description, request.MustChangePass, request.CannotChangePass,
                            request.NeverExpires, request.Disabled, request.LockedOut);
}

void Create(CAdminExtension& extension, CRequestContext& ctxt, const SDetailRequest& request)
{
    CCreateUserPage page;
    page.WriteCreateForm(extension, ctxt, request.Buffer);
}

// The count tells a repeated submission of the creation form from a new
// one; CreateUser reads it and resets it on a refusal.
void SaveNewUser(CAdminExtension& extension, CRequestContext& ctxt, const SDetailRequest& request)
{
    ++extension.CreateSubmitCount;
    {
        CCreateUserPage page;
        page.CreateUser(extension, ctxt, request.Buffer, request.Username, request.Fullname,
                        request.Description, request.MustChangePass, request.CannotChangePass,
                        request.NeverExpires, request.Disabled);
    }
    std::int32_t second = 2;
    extension.CreateSubmitCount.compare_exchange_strong(second, 0);
}

void Delete(CAdminExtension& extension, CRequestContext& ctxt, const SDetailRequest& request)
{
    CDeleteUserPage page;
    page.ConfirmDelete(extension, ctxt, request.Username);
}

void Password(CAdminExtension& extension, CRequestContext& ctxt, const SDetailRequest& request)
{
    CPasswordChangePage page;
    page.PromptForPassword(extension, ctxt, request.Username);
}

constexpr std::array kRoutes = {
    SRoute{"VOID", NoScript},
    SRoute{"save", Save},
    SRoute{"create", Create},
    SRoute{"saveuser", SaveNewUser},
    SRoute{"delete", Delete},
    SRoute{"hours", UnderConstruction},
    SRoute{"groups", UnderConstruction},
    SRoute{"account", UnderConstruction},
    SRoute{"logonto", UnderConstruction},
    SRoute{"password", Password},
    SRoute{"dialin", UnderConstruction},
    SRoute{"profile", UnderConstruction},
};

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
    const SDetailRequest request{buffer,       username,       fullname,
                                 description,  mustChangePass, cannotChangePass,
                                 neverExpires, disabled,       lockedOut};
    for (const SRoute& route : kRoutes)
    {
        if (route.Word == selection)
        {
            route.Action(*this, ctxt, request);
            return;
        }
    }
    Unrecognised(*this, ctxt);
}
