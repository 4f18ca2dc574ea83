# Authorization on polkit.
dorvex_add_gtest(dorvex_authorization_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/authorization_test.cpp
  LIBS dorvex_platform_authorization)

# Decisions of a real polkitd, on the test's private copies of its rules and actions folders.
dorvex_add_gtest(dorvex_authorization_polkit_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/authorization_polkit_test.cpp
  LIBS dorvex_platform_authorization dorvex_test_harness)

# The terminal prompt, registered by a probe on a pseudo-terminal.
add_executable(dorvex_test_text_agent_probe ${CMAKE_CURRENT_LIST_DIR}/fixtures/text_agent_probe.cpp)
target_link_libraries(dorvex_test_text_agent_probe PRIVATE dorvex_platform_text_agent)
dorvex_add_gtest(platform_text_agent_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/text_agent_test.cpp
  LIBS dorvex_test_harness)
add_dependencies(platform_text_agent_tests dorvex_test_text_agent_probe)
target_compile_definitions(platform_text_agent_tests PRIVATE
  DORVEX_TEST_TEXT_AGENT_PROBE="$<TARGET_FILE:dorvex_test_text_agent_probe>")
