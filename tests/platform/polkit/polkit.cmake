# Authorization on polkit.
dorvex_add_gtest(dorvex_authorization_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/authorization_test.cpp
  LIBS dorvex_platform_authorization)

# Decisions of a real polkitd, on the test's private copies of its rules and actions folders.
dorvex_add_gtest(dorvex_authorization_polkit_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/authorization_polkit_test.cpp
  LIBS dorvex_platform_authorization dorvex_test_harness)
