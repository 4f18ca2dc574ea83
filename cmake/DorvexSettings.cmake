# Build settings compiled into both executables. Two sets: the real one, used by
# the installed product, and a test one, so that tests never touch a real install.

set(DORVEX_HELPER_VERSION "1.1.5" CACHE STRING "Version in the helper's information property list")
set(DORVEX_TEAM_ID "DRVX7T3AM1" CACHE STRING "Signing-team identifier (leaf certificate OU)")
# The team's root certificate: "anchor apple generic" in a code requirement holds only for a
# chain whose root has this SHA-256 (of its DER bytes). A release names the root's PEM file
# and the build takes its SHA-256 (cmake/DorvexSigning.cmake); the digest may also be given
# directly. Neither: the root of the development chain this build makes.
set(DORVEX_TRUST_ANCHOR_ROOT "" CACHE FILEPATH "The team's root certificate, PEM (empty: the dev chain's root)")
set(DORVEX_TRUST_ANCHOR_SHA256 "" CACHE STRING "SHA-256 of the team's root certificate (empty: from DORVEX_TRUST_ANCHOR_ROOT)")

set(DORVEX_HELPER_ID "com.dorvex.DorvexHelper" CACHE STRING "Helper identifier (bus name)")
set(DORVEX_LAUNCHER_ID "com.dorvex.DorvexHelperApplication" CACHE STRING "Launcher signing identifier")
set(DORVEX_TEST_HELPER_ID "com.dorvex.test.DorvexHelper")
set(DORVEX_TEST_LAUNCHER_ID "com.dorvex.test.DorvexHelperApplication")

# Each identifier goes into bus names, file names, polkit action ids and the requirement
# texts: a wrong one must stop the configuration, not an installation on a user's machine.
foreach(_dorvex_id DORVEX_HELPER_ID DORVEX_LAUNCHER_ID)
  string(LENGTH "${${_dorvex_id}}" _dorvex_id_length)
  if(NOT ${_dorvex_id} MATCHES "^[A-Za-z_][A-Za-z0-9_-]*(\\.[A-Za-z_][A-Za-z0-9_-]*)+$" OR _dorvex_id_length GREATER 200)
    message(FATAL_ERROR "${_dorvex_id} '${${_dorvex_id}}' is no reverse-DNS name usable as a bus name "
                        "(letters, digits, '_' and '-' in two or more dot-separated parts, none starting with a digit)")
  endif()
endforeach()
if(NOT DORVEX_TEAM_ID MATCHES "^[A-Z0-9][A-Z0-9][A-Z0-9][A-Z0-9][A-Z0-9][A-Z0-9][A-Z0-9][A-Z0-9][A-Z0-9][A-Z0-9]$")
  message(FATAL_ERROR "DORVEX_TEAM_ID '${DORVEX_TEAM_ID}' is not 10 upper-case letters or digits "
                      "(the OU of the signing certificate)")
endif()
if(DORVEX_HELPER_ID STREQUAL DORVEX_LAUNCHER_ID)
  message(FATAL_ERROR "DORVEX_HELPER_ID and DORVEX_LAUNCHER_ID must differ")
endif()

# Real-system install locations. Tests use the same layout under a private root.
set(DORVEX_HELPER_INSTALL_DIR "/usr/local/libexec/dorvex" CACHE PATH "Where the helper is installed")
set(DORVEX_DBUS_SERVICE_DIR "/usr/local/share/dbus-1/system-services" CACHE PATH "System bus activation files")
set(DORVEX_DBUS_POLICY_DIR "/etc/dbus-1/system.d" CACHE PATH "System bus policy files")
set(DORVEX_POLKIT_ACTION_DIR "/usr/share/polkit-1/actions" CACHE PATH "polkit action files")
set(DORVEX_SIGNATURE_CACHE_DIR "/var/cache/dorvex" CACHE PATH "Where the helper keeps the signatures it verified (root only)")

# dorvex_settings_real / dorvex_settings_test: interface targets carrying one set.
function(_dorvex_settings_target name helper_id launcher_id)
  add_library(${name} INTERFACE)
  target_compile_definitions(${name} INTERFACE
    DORVEX_HELPER_ID="${helper_id}"
    DORVEX_LAUNCHER_ID="${launcher_id}"
    DORVEX_TEAM_ID="${DORVEX_TEAM_ID}"
    DORVEX_HELPER_VERSION="${DORVEX_HELPER_VERSION}"
    DORVEX_HELPER_INSTALL_DIR="${DORVEX_HELPER_INSTALL_DIR}"
    DORVEX_DBUS_SERVICE_DIR="${DORVEX_DBUS_SERVICE_DIR}"
    DORVEX_DBUS_POLICY_DIR="${DORVEX_DBUS_POLICY_DIR}"
    DORVEX_POLKIT_ACTION_DIR="${DORVEX_POLKIT_ACTION_DIR}"
    DORVEX_SIGNATURE_CACHE_DIR="${DORVEX_SIGNATURE_CACHE_DIR}")
endfunction()
_dorvex_settings_target(dorvex_settings_real "${DORVEX_HELPER_ID}" "${DORVEX_LAUNCHER_ID}")
_dorvex_settings_target(dorvex_settings_test "${DORVEX_TEST_HELPER_ID}" "${DORVEX_TEST_LAUNCHER_ID}")
