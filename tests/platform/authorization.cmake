# Authorization on polkit and the install step of the helper.
if(TARGET dorvex_platform_authorization)
  dorvex_add_gtest(dorvex_authorization_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/authorization_test.cpp
    LIBS dorvex_platform_authorization)
endif()
