// The module's directives: where the extension module and the account store
// are, and the embedded store's policy, each checked as `varnholt serve`
// checks its options. They belong to the server's main configuration.
#pragma once

#include "apache/ApacheModule.h"
#include "host/SettingTable.h"

#include <array>
#include <cstddef>

namespace varnholt::apache
{

// The directives of the settings both hosts share (host/SettingTable.h),
// and Apache's own: VarnholtModule, VarnholtSambaWorker and
// VarnholtPublicOrigin; then those of the registered backends
// (host/BackendRegistry.h), for which the table keeps room.
inline constexpr std::size_t kBackendDirectiveRoom = 16;
inline constexpr std::size_t kDirectiveCount =
    host::kSharedSettingCount + 3 + kBackendDirectiveRoom + 1;

// The directive table of the module record, ending in the empty entry. It
// is made while the module is loaded, before Apache reads it.
extern const std::array<command_rec, kDirectiveCount> kDirectives;

} // namespace varnholt::apache
