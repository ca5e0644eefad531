// "AuthBasicProvider varnholt": mod_auth_basic hands the name and password
// of a request to the platform's logon against the installed account store,
// through the same logon gate (cache and throttle) as the handler.
#pragma once

#include <mod_auth.h>

namespace varnholt::apache
{

// The provider to register under the name kProviderName.
extern const authn_provider kAuthProvider;

} // namespace varnholt::apache
