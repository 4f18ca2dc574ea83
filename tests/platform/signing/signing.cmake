# Code signatures, ELF sections and the property lists they embed, requirements, and
# the cache of verified signatures.
add_executable(dorvex_signature_probe ${CMAKE_CURRENT_LIST_DIR}/fixtures/signature/probe.cpp)

set(_signature_fixture_dir ${CMAKE_CURRENT_BINARY_DIR}/signature-fixtures)
dorvex_signature_fixtures(TARGET dorvex_signature_probe OUTPUT_DIR ${_signature_fixture_dir}
  IDENTIFIER com.dorvex.test.SignatureProbe OTHER_IDENTIFIER com.dorvex.test.OtherProbe)

# A helper-like executable signed by the build itself, with both property lists.
add_executable(dorvex_signature_signed_probe ${CMAKE_CURRENT_LIST_DIR}/fixtures/signature/probe.cpp)
dorvex_helper_plists(OUT_INFO _probe_info OUT_LAUNCHD _probe_launchd
  HELPER_ID com.dorvex.test.SignedProbe LAUNCHER_ID com.dorvex.test.ProbeLauncher VERSION 1.1.5)
dorvex_launcher_info_plist(OUT _probe_launcher_info
  LAUNCHER_ID com.dorvex.test.ProbeLauncher HELPER_ID com.dorvex.test.SignedProbe)
dorvex_sign_executable(TARGET dorvex_signature_signed_probe IDENTIFIER com.dorvex.test.SignedProbe
  INFO_PLIST ${_probe_info} LAUNCHD_PLIST ${_probe_launchd})

dorvex_add_gtest(dorvex_code_signature_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/code_signature_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/code_signature_bounds_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/property_list_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/code_requirement_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/elf_sections_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/signature_fuzz_regression_test.cpp
  LIBS dorvex_platform_codesign dorvex_settings_test)
add_dependencies(dorvex_code_signature_tests dorvex_signature_probe_signature_fixtures
  dorvex_signature_signed_probe dorvex-codesign)
target_compile_definitions(dorvex_code_signature_tests PRIVATE
  SIGNATURE_FIXTURE_DIR="${_signature_fixture_dir}"
  SIGNING_DIR="${DORVEX_SIGNING_DIR}"
  SIGNED_PROBE="$<TARGET_FILE:dorvex_signature_signed_probe>"
  UNSIGNED_PROBE="$<TARGET_FILE:dorvex_signature_probe>"
  PROBE_INFO_PLIST="${_probe_info}"
  PROBE_LAUNCHER_INFO_PLIST="${_probe_launcher_info}"
  CODESIGN_TOOL="$<TARGET_FILE:dorvex-codesign>"
  OTHER_TEAM_ID="${DORVEX_OTHER_TEAM_ID}")

# The cache of verified signatures: real signed probes run while they are checked.
dorvex_add_gtest(signature_cache_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/signature_cache_test.cpp
  LIBS dorvex_platform_codesign
  PROPERTIES LABELS threads)
add_dependencies(signature_cache_tests dorvex_signature_signed_probe)
target_compile_definitions(signature_cache_tests PRIVATE SIGNED_PROBE="$<TARGET_FILE:dorvex_signature_signed_probe>")
