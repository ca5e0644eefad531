#include "host/RequestGate.h"

namespace varnholt::host
{

CAdmission COpenGate::Admit(const CHttpRequest& /*request*/)
{
    return CAdmission{};
}

std::unique_ptr<CCallScope> COpenGate::Enter(const CAdmission& /*admission*/)
{
    return std::make_unique<CCallScope>();
}

} // namespace varnholt::host
