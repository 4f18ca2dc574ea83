# The common pieces: the check of the text the helper relays as bus strings, and the
# main loop.
dorvex_add_gtest(platform_system_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/utf8_test.cpp
  LIBS dorvex_platform_core)
