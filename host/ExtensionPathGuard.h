// The module keeps the DllName of the last main-menu request ("Display") as
// the path that every later page, for every user, writes into its form
// actions and script URLs. Any logged-on account, or a link on another site,
// could otherwise point everybody's forms (the password forms included) at
// an address of its choosing; the host lets only its own mount through.
#pragma once

#include <string>
#include <string_view>

namespace varnholt::host
{

// True when the module would run "Display" for this request with a DllName
// other than mount. queryText is what the module parses (the URL query
// string for GET, the body for POST); commandText is the URL query string
// for POST and empty for GET. Finds the command and binds DllName the way
// the module does; anything it cannot read as exactly the mount counts as
// another path.
bool SetsForeignExtensionPath(std::string_view method, std::string_view queryText,
                              std::string_view commandText, const std::string& mount);

} // namespace varnholt::host
