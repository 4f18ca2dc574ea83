# The signing tool, dorvex-codesign, run on the signature tests' probes.
dorvex_add_gtest(codesign_tool_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/codesign_test.cpp
  LIBS dorvex_platform_codesign dorvex_settings_test)
add_dependencies(codesign_tool_tests dorvex_signature_probe_signature_fixtures dorvex_signature_signed_probe
  dorvex-codesign)
target_compile_definitions(codesign_tool_tests PRIVATE
  SIGNATURE_FIXTURE_DIR="${_signature_fixture_dir}"
  SIGNING_DIR="${DORVEX_SIGNING_DIR}"
  SIGNED_PROBE="$<TARGET_FILE:dorvex_signature_signed_probe>"
  UNSIGNED_PROBE="$<TARGET_FILE:dorvex_signature_probe>"
  PROBE_INFO_PLIST="${_probe_info}"
  CODESIGN_TOOL="$<TARGET_FILE:dorvex-codesign>"
  OTHER_TEAM_ID="${DORVEX_OTHER_TEAM_ID}")
