// The Samba domain controller of the tests as a conformance backend. The
// controller is one for the whole run, so each store starts by removing the
// accounts earlier tests made; a run without a controller leaves this
// backend out (tests/samba reports the skip).
#include "tests/netapi/BackendFactory.h"

#include "platform/netapi/Backend.h"
#include "platform/samba/SambaBackend.h"
#include "tests/samba/SambaTestController.h"

#include <stdexcept>

namespace
{
class CSambaTestStore : public CTestStore
{
public:
    explicit CSambaTestStore(STestController controller) : m_controller(std::move(controller))
    {
        if (!RemoveTestAccounts(m_controller))
            throw std::runtime_error("the test controller refused to clean up");
        SetAccountBackend(MakeSambaBackend(m_controller.settings));
    }
    ~CSambaTestStore() override { SetAccountBackend(nullptr); }

    std::u16string AdminName() const override { return u"Administrator"; }
    std::u16string AdminPassword() const override { return m_controller.adminPassword; }
    unsigned MinPasswordLength() const override { return kTestControllerMinPasswordLength; }

private:
    STestController m_controller;
};
} // namespace

void AppendSambaConformanceBackend(std::vector<SBackendFactory>& backends)
{
    std::optional<STestController> controller = FindTestController();
    if (!controller)
        return;
    backends.push_back({"Samba", [controller]
                        { return std::unique_ptr<CTestStore>(new CSambaTestStore(*controller)); }});
}
