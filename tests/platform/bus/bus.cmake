# Both ends of the bus without the executables, on a private bus: the helper's (the
# admission of senders, the protocol's methods, with clients that are the launcher's
# connections, and the identity of peers) and the launcher's (against a stand-in helper).
add_executable(dorvex_test_bus_peer ${CMAKE_CURRENT_LIST_DIR}/fixtures/bus_peer.cpp)
target_link_libraries(dorvex_test_bus_peer PRIVATE dorvex_platform_core)

dorvex_add_gtest(platform_bus_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/admission_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/method_table_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/helper_connection_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/peer_identity_test.cpp
  LIBS dorvex_platform_bus dorvex_platform_bus_client dorvex_test_harness dorvex_settings_test
  PROPERTIES LABELS threads)
add_dependencies(platform_bus_tests dorvex_test_bus_peer)
target_compile_definitions(platform_bus_tests PRIVATE DORVEX_TEST_BUS_PEER="$<TARGET_FILE:dorvex_test_bus_peer>")
