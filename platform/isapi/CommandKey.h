// The query key whose value names the command of a request to an extension
// of this kind ("MfcISAPICommand=UserSelection&..."): the extension's
// dispatch reads it, its pages write it into every form and link, and a host
// writes it into the one address of the extension it makes itself, the main
// menu's. A literal, so that a page writes it inside its own text.
#pragma once

#define VARNHOLT_COMMAND_KEY "MfcISAPICommand"
