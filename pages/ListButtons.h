// The two buttons under the user and group lists: "Back to Menu" sends the
// extension path back to the main menu, " Create User " opens the form for a
// new account, whose pop-up then leads to the user list.
#pragma once

#include <string>
#include <string_view>

// Appends the buttons' table; action is the extension path, already escaped
// for an attribute value.
void AppendListButtons(std::string& body, std::string_view action);
