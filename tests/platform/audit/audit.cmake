# What the audit lines and the prompt show of a peer's text, and the sealed copy of a
# script whose hash they carry.
dorvex_add_gtest(platform_audit_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/audit_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/script_copy_test.cpp
  LIBS dorvex_platform_audit)
