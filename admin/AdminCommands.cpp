// The commands of the extension, in the order in which they are searched.
#include "admin/AdminExtension.h"

#include <array>

namespace
{
// The words of each parameter string stand in the order of the handler's string_view parameters:
// UserDetailOption names ten, from Buffer to LockedOut, and its handler takes ten after the
// context. Those parameters share one type, so the compiler cannot notice two swapped words.
// CheckPassword receives the passwords themselves, which a GET request would put in the URL.
constexpr std::array kAdminCommands = {
    MakeCommand<&CAdminExtension::Display>("Display", "DllName"),
    MakeCommand<&CAdminExtension::UserSelection>("UserSelection", "Buffer= Selection="),
    MakeCommand<&CAdminExtension::GroupSelection>("GroupSelection", "Buffer= Selection="),
    MakeCommand<&CAdminExtension::UserDetail>("UserDetail", "Buffer Selection"),
    MakeCommand<&CAdminExtension::GroupDetail>("GroupDetail", "Buffer Selection"),
    MakeCommand<&CAdminExtension::UserDetailOption>(
        "UserDetailOption", "Buffer Selection Username= Fullname= Description= MustChangePass=off "
                            "CannotChangePass=off NeverExpires=off Disabled=off LockedOut=off"),
    MakeCommand<&CAdminExtension::DeleteUser>("DeleteUser", "Buffer Selection"),
    MakeCommand<&CAdminExtension::ChangePassword>("ChangePassword", "Buffer Selection ",
                                                  ECommandMethods::PostOnly),
    MakeCommand<&CAdminExtension::CheckPassword>(
        "CheckPassword", "Destination Selection Password1 Password2", ECommandMethods::PostOnly),
    MakeCommand<&CAdminExtension::MakeDialog>("MakeDialog", "Title Text Selection Destination"),
    MakeCommand<&CAdminExtension::MakeConfirm>("MakeConfirm", "Title Text Selection Destination"),
    MakeCommand<&CAdminExtension::MakePassword>("MakePassword", "Title Text Selection Destination"),
};
} // namespace

CommandTable& CAdminExtension::GetCommandTable()
{
    // Built on the first call and shared by later ones; C++ makes concurrent first calls wait. The
    // constexpr array needs no run-time initialization, so it is ready whenever that call comes.
    static CommandTable table(kAdminCommands);
    return table;
}
