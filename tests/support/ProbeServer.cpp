/*
 * Binds command names and parameter lists to the recording handlers of ProbeServer, so that a
 * dispatched request ends up as an entry in Calls.
 */
#include "tests/support/ProbeServer.h"

namespace
{
using sv = std::string_view;

// The number given to Record is an index into kNames and has to name the same command as the text
// beside it, or the call is recorded under another name. Each handler takes one sv per parameter
// in the list.
constexpr std::array kProbeCommands = {
    MakeCommand<&ProbeServer::Record<0, sv>>("Display", "DllName"),
    MakeCommand<&ProbeServer::Record<1, sv, sv>>("UserSelection", "Buffer= Selection="),
    MakeCommand<&ProbeServer::Record<2, sv, sv>>("UserDetail", "Buffer Selection"),
    MakeCommand<&ProbeServer::Record<3, sv, sv, sv, sv, sv, sv, sv, sv, sv, sv>>(
        "UserDetailOption", "Buffer Selection Username= Fullname= Description= MustChangePass=off "
                            "CannotChangePass=off NeverExpires=off Disabled=off LockedOut=off"),
    MakeCommand<&ProbeServer::Record<4, sv, sv>>("ChangePassword", "Buffer Selection ",
                                                 ECommandMethods::PostOnly),
    MakeCommand<&ProbeServer::Record<5, sv, sv, sv, sv>>(
        "CheckPassword", "Destination Selection Password1 Password2", ECommandMethods::PostOnly),
    MakeCommand<&ProbeServer::Throw>("Throw", "Selection="),
};
} // namespace

CommandTable& ProbeServer::GetCommandTable()
{
    // Built on the first call and shared by all ProbeServer objects.
    static CommandTable table(kProbeCommands);
    return table;
}
