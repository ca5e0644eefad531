// The first logon of an account whose password must change. Instead of a
// refusal the host answers with a page of its own that asks for the old
// password and the new one twice, changes it through the account API
// (NetUserChangePassword, proved by the old password: the account has no
// logon to act with) and says how to go on. The module never sees these
// requests.
#pragma once

#include "host/HttpMessage.h"

#include <string>

namespace varnholt::host
{

// The answer to any request of the account userName (as the client sent
// it), whose password was right but must change, to the module mounted at
// mount. A POST of the page's own form (its body, never its query) makes the
// change: the page again with what was wrong, or the page that says it is
// done. Anything else gets the form. The request has passed the host's
// guards (the same-origin rule among them). Not finished: the caller passes
// it through FinishResponse.
CHttpResponse AnswerFirstLogon(const CHttpRequest& request, const std::string& userName,
                               const std::string& mount);

} // namespace varnholt::host
