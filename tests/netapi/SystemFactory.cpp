// The machine's own accounts as a conformance backend, inside the private
// mount namespace of tests/system/private-etc.sh (a copy of /etc, a
// temporary /home). Each store starts by removing the accounts earlier tests
// made. Outside that namespace the backend is left out; where the script
// could not make it, every case skips with its reason.
#include "platform/netapi/Backend.h"
#include "platform/system/HelperClient.h"
#include "platform/system/SystemBackend.h"
#include "platform/system/SystemHelper.h"
#include "platform/system/SystemValues.h"
#include "tests/netapi/BackendFactory.h"
#include "tests/system/PrivateEtc.h"

namespace
{

class CSystemTestStore : public CTestStore
{
public:
    CSystemTestStore()
    {
        RestoreAccountsAtStart();
        // As `varnholt serve --system` runs it: every call through a session
        // of the account helper.
        // Its record of the writes stays out of the machine's system log.
        CSystemSettings settings;
        settings.auditSocket = "";
        SetAccountBackend(MakeHelperClientBackend(std::make_shared<CSystemHelper>(settings)));
    }
    ~CSystemTestStore() override { SetAccountBackend(nullptr); }

    std::u16string AdminName() const override { return u"root"; }
    std::u16string AdminPassword() const override { return Utf16FromUtf8(RootPassword()); }
    unsigned MinPasswordLength() const override { return kDefaultSystemMinPasswordLength; }
    std::size_t AccountsAtStart() const override { return ListedAccountsAtStart().size(); }
};

} // namespace

void AppendSystemConformanceBackend(std::vector<CBackendFactory>& backends)
{
    const std::optional<std::string> skip = PrivateEtcSkipReason();
    if (!skip)
        return;
    // A shadow tool takes a few milliseconds per account.
    CBackendLimits limits;
    limits.builtInAccounts = {u"root", u"", {u"sudo"}, {}};
    limits.systemNames = true;
    limits.builtInAdministratorStaysEnabled = true;
    limits.noGlobalGroups = true;
    backends.push_back({"System",
                        [] { return std::unique_ptr<CTestStore>(new CSystemTestStore()); }, 100,
                        limits, *skip});
}
