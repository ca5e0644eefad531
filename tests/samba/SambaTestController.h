// The domain controller that scripts/samba-dc.sh starts for the tests, as
// the tests find it: on 127.0.0.1, with the Administrator password in a file
// only root can read. Tests that need it skip when it is not there.
#pragma once

#include "platform/samba/SambaSettings.h"

#include <cstddef>
#include <optional>
#include <string>

struct CTestController
{
    CSambaSettings settings;
    std::u16string adminPassword;
};

// The controller named by VARNHOLT_SAMBA_PASSWORD_FILE (default
// /tmp/varnholt-samba-dc/admin-password) and VARNHOLT_SAMBA_SERVER (default
// 127.0.0.1, the only address the tests ever use), when its password file
// is readable and its port 445 accepts a connection.
std::optional<CTestController> FindTestController();

// Why FindTestController found nothing, for the skip message.
std::string TestControllerAbsence();

// The controller's minimum password length as the script sets it.
inline constexpr unsigned kTestControllerMinPasswordLength = 8;

// Enables the controller's Administrator again through samba-tool on the
// controller's database (the test controller runs on this machine).
bool EnableAdministratorLocally();

// Deletes every account that a test made (relative id 1000 and above, but
// the controller's own DNS account), as the controller's Administrator,
// enabling the Administrator first when a test left it disabled.
// Returns false when the controller refused.
bool RemoveTestAccounts(const CTestController& controller);

// The number of accounts of every type on the controller, counted in one
// listing as its Administrator, through a backend of its own; nullopt when
// the controller refused.
std::optional<std::size_t> CountAccounts(const CTestController& controller);
