// The Samba domain controller of the tests as a conformance backend. The
// controller is one for the whole run, so each store starts by removing the
// accounts earlier tests made; a run without a controller leaves this
// backend out (tests/samba reports the skip).
#include "platform/netapi/Backend.h"
#include "platform/samba/SambaBackend.h"
#include "tests/netapi/BackendFactory.h"
#include "tests/samba/SambaTestController.h"

#include <optional>
#include <stdexcept>

namespace
{
class CSambaTestStore : public CTestStore
{
public:
    explicit CSambaTestStore(CTestController controller) : m_controller(std::move(controller))
    {
        if (!RemoveTestAccounts(m_controller))
            throw std::runtime_error("the test controller refused to clean up");
        std::optional<std::size_t> accounts = CountAccounts(m_controller);
        if (!accounts)
            throw std::runtime_error("the test controller refused to list its accounts");
        m_accountsAtStart = *accounts;
        SetAccountBackend(MakeSambaBackend(m_controller.settings));
    }
    ~CSambaTestStore() override { SetAccountBackend(nullptr); }

    std::u16string AdminName() const override { return u"Administrator"; }
    std::u16string AdminPassword() const override { return m_controller.adminPassword; }
    unsigned MinPasswordLength() const override { return kTestControllerMinPasswordLength; }
    std::size_t AccountsAtStart() const override { return m_accountsAtStart; }

private:
    CTestController m_controller;
    std::size_t m_accountsAtStart = 0;
};
} // namespace

void AppendSambaConformanceBackend(std::vector<CBackendFactory>& backends)
{
    std::optional<CTestController> controller = FindTestController();
    if (!controller)
        return;
    // A controller adds an account in about 40 ms: a few hundred still cross
    // its own pages (60 users a call) several times.
    CBackendLimits limits;
    // An Active Directory domain's rule.
    limits.neverExpiringPasswordIsNeverDue = true;
    // Samba's libnetapi does not carry the change out.
    limits.ownPasswordChangeUnsupported = true;
    backends.push_back({"Samba",
                        [controller]
                        { return std::unique_ptr<CTestStore>(new CSambaTestStore(*controller)); },
                        150, limits, ""});
}
