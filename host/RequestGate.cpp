#include "host/RequestGate.h"

namespace varnholt::host
{

CAdmission SettledHere(CAdmission admission)
{
    if (!admission.deferred)
        return admission;
    // The work may hold the only copy of what it needs: keep it alive while
    // it runs, then let it go.
    const std::function<CAdmission()> work = std::move(admission.deferred);
    return work();
}

CAdmission COpenGate::Admit(const CHttpRequest& /*request*/)
{
    return CAdmission{};
}

std::unique_ptr<CCallScope> COpenGate::Enter(const CAdmission& /*admission*/)
{
    return std::make_unique<CCallScope>();
}

} // namespace varnholt::host
