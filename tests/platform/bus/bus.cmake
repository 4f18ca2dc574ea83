# Both ends of the bus without the executables, on a private bus: the helper's (the
# admission of senders and the protocol's methods, with clients that are the launcher's
# connections) and the launcher's (against a stand-in helper).
dorvex_add_gtest(platform_bus_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/admission_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/method_table_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/helper_connection_test.cpp
  LIBS dorvex_platform_bus dorvex_platform_bus_client dorvex_test_harness dorvex_settings_test
  PROPERTIES LABELS threads)
