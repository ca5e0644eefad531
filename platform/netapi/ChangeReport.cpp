#include "platform/netapi/ChangeReport.h"

#include <atomic>

namespace
{
// Each report takes its own reference, so an observer replaced meanwhile
// stays alive for the report that is being handed to it.
std::atomic<std::shared_ptr<IAccountChangeObserver>> g_observer;
} // namespace

void SetAccountChangeObserver(std::shared_ptr<IAccountChangeObserver> observer)
{
    g_observer.store(std::move(observer));
}

void ReportAccountChange(const CAccountChangeReport& report) noexcept
{
    if (const auto observer = g_observer.load())
        observer->AccountChanged(report);
}
