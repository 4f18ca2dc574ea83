// The install step as a module of its own: the launcher loads it, and with it OpenSSL
// and the signing code, only when it installs. It lies in the launcher's bundle.
#pragma once

#include <string_view>

#include "platform/install/blessing.hpp"
#include "platform/system/error_object.hpp"

namespace dorvex::platform {

// The module's place, relative to the bundle.
inline constexpr std::string_view kBlessingModulePath = "Contents/Frameworks/DorvexBlessing.so";
// Its one exported symbol, a function of type BlessingModuleEntry.
inline constexpr const char* kBlessingModuleSymbol = "dorvexBlessingModule";
// Changes with the table below, so that a stale module in a bundle is refused.
inline constexpr int kBlessingModuleVersion = 1;

// The operations of blessing.hpp that need the signing code. They never throw.
struct BlessingModule {
  int version;
  bool (*smJobBless)(const BlessRequest& request, ErrorObject* error) noexcept;
  bool (*checkHelperCopy)(const BlessRequest& request, ErrorObject* error) noexcept;
};

using BlessingModuleEntry = const BlessingModule* (*)();

}  // namespace dorvex::platform
