# The helper's rights: their table, and their registration by the authorization class.
dorvex_add_gtest(helper_authorization_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/helper_authorization_test.cpp
  LIBS dorvex_helper_authorization_test
  PROPERTIES LABELS threads)

# The registration of the helper's right by the authorization class, in the test's private
# copy of polkit's action folder.
dorvex_add_gtest(dorvex_authorization_database_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/helper_authorization_database_test.cpp
  LIBS dorvex_helper_authorization_test)
