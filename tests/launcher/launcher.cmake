# End-to-end tests of the launcher: the real test-variant bundle, the helper started by
# bus activation after the launcher installed it, polkitd on the harness's private bus.
# Every test installs the run right's polkit action, into its private copy of the folder.
dorvex_add_gtest(launcher_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/launcher_fixture.cpp
    ${CMAKE_CURRENT_LIST_DIR}/transport_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/action_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/versions_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/logging_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/install_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/running_helper_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/log_file_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/terminal_prompt_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/terminal_output_test.cpp
  LIBS dorvex_test_harness dorvex_platform_codesign dorvex_platform_authorization
    DorvexHelperApplicationTest_core dorvex_settings_test
  PROPERTIES LABELS threads)
target_compile_definitions(launcher_tests PRIVATE
  DORVEX_TEST_LAUNCHER="$<TARGET_FILE:DorvexHelperApplicationTest>"
  DORVEX_CODESIGN_TOOL="$<TARGET_FILE:dorvex-codesign>"
  DORVEX_SIGNING_DEV_DIR="${DORVEX_SIGNING_DIR}/dev"
  DORVEX_TEST_CLIENTS="${_helper_fixture_dir}")
add_dependencies(launcher_tests DorvexHelperApplicationTest dorvex-codesign dorvex_test_client_signature_fixtures)

# The launcher's manual page renders without a warning from man or troff, at the usual
# terminal widths.
add_test(NAME launcher_manual_page
  COMMAND sh -c [[for width in 60 80 120; do
      warnings=$(MANWIDTH=$width man --warnings -l "$1" 2>&1 >/dev/null) || exit 1
      if [ -n "$warnings" ]; then printf '%s\n(at %s columns)\n' "$warnings" "$width"; exit 1; fi
    done]] sh ${PROJECT_SOURCE_DIR}/docs/DorvexHelperApplication.8)
