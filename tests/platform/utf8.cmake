# The helper's check of the text it relays as bus strings.
dorvex_add_gtest(platform_utf8_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/utf8_test.cpp
  LIBS dorvex_platform_core)
