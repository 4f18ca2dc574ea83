// The build settings compiled into both executables (cmake/DorvexSettings.cmake).
// A target gets them by linking dorvex_settings_real or dorvex_settings_test.
#pragma once

#include <string_view>

#if !defined(DORVEX_HELPER_ID) || !defined(DORVEX_LAUNCHER_ID) || !defined(DORVEX_TEAM_ID) || \
    !defined(DORVEX_TRUST_ANCHOR_SHA256)
#error "link the target against dorvex_settings_real or dorvex_settings_test"
#endif

namespace dorvex::settings {

inline constexpr std::string_view kHelperIdentifier = DORVEX_HELPER_ID;
inline constexpr std::string_view kLauncherIdentifier = DORVEX_LAUNCHER_ID;
inline constexpr std::string_view kTeamIdentifier = DORVEX_TEAM_ID;
inline constexpr std::string_view kHelperVersion = DORVEX_HELPER_VERSION;
// Lower-case hex SHA-256 of the team's root certificate: what "anchor apple generic" names.
inline constexpr std::string_view kTrustAnchorSha256 = DORVEX_TRUST_ANCHOR_SHA256;

inline constexpr std::string_view kHelperInstallDir = DORVEX_HELPER_INSTALL_DIR;
inline constexpr std::string_view kDBusServiceDir = DORVEX_DBUS_SERVICE_DIR;
inline constexpr std::string_view kDBusPolicyDir = DORVEX_DBUS_POLICY_DIR;
inline constexpr std::string_view kPolkitActionDir = DORVEX_POLKIT_ACTION_DIR;
inline constexpr std::string_view kSignatureCacheDir = DORVEX_SIGNATURE_CACHE_DIR;

}  // namespace dorvex::settings
