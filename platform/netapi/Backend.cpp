#include "platform/netapi/Backend.h"

#include <atomic>

namespace
{
// Calls take their own reference, so replacing the backend never pulls it
// from under a call that is running.
std::atomic<std::shared_ptr<IAccountBackend>> g_backend;
} // namespace

void SetAccountBackend(std::unique_ptr<IAccountBackend> backend)
{
    g_backend.store(std::shared_ptr<IAccountBackend>(std::move(backend)));
}

std::shared_ptr<IAccountBackend> CurrentAccountBackend()
{
    return g_backend.load();
}

NET_API_STATUS SetAccountPasswordByName(std::u16string_view name, std::u16string_view password)
{
    auto backend = CurrentAccountBackend();
    if (!backend)
        return ERROR_ACCESS_DENIED;
    try
    {
        return backend->SetPasswordByName(name, CSecret(password));
    }
    catch (const std::bad_alloc&)
    {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
}
