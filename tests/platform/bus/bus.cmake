# The helper's end of the bus without the helper: the admission of senders and the
# protocol's methods, on a private bus with clients that are the launcher's connections.
dorvex_add_gtest(platform_bus_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/admission_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/method_table_test.cpp
  LIBS dorvex_platform_bus dorvex_platform_bus_client dorvex_test_harness
  PROPERTIES LABELS threads)
