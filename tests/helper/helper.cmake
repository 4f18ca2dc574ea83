# The helper on a private bus with polkitd, started by activation; its clients are the
# signature fixtures of dorvex_test_client.
add_executable(dorvex_test_client ${CMAKE_CURRENT_LIST_DIR}/test_client.cpp)
target_link_libraries(dorvex_test_client PRIVATE dorvex_settings_test dorvex_platform_authorization dorvex_platform_core)

set(_helper_fixture_dir ${CMAKE_CURRENT_BINARY_DIR}/helper-clients)
dorvex_signature_fixtures(TARGET dorvex_test_client OUTPUT_DIR ${_helper_fixture_dir}
  IDENTIFIER ${DORVEX_TEST_LAUNCHER_ID} OTHER_IDENTIFIER com.dorvex.test.SomeoneElse)

foreach(suite helper helper_connections helper_polkit helper_prompt)
  dorvex_add_gtest(${suite}_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/${suite}_test.cpp ${CMAKE_CURRENT_LIST_DIR}/helper_fixture.cpp
    LIBS dorvex_test_harness dorvex_settings_test dorvex_helper_authorization_test
    PROPERTIES LABELS threads)
  target_compile_definitions(${suite}_tests PRIVATE
    DORVEX_TEST_HELPER="$<TARGET_FILE:DorvexHelperTest>"
    DORVEX_TEST_CLIENTS="${_helper_fixture_dir}")
  add_dependencies(${suite}_tests DorvexHelperTest dorvex_test_client_signature_fixtures)
endforeach()

# Many actions at once through the real launcher (the launcher tests' fixture) and the
# helper it installs.
dorvex_add_gtest(helper_load_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/helper_load_test.cpp ${CMAKE_CURRENT_LIST_DIR}/../launcher/launcher_fixture.cpp
  LIBS dorvex_test_harness dorvex_platform_codesign dorvex_platform_authorization dorvex_settings_test
  PROPERTIES LABELS threads)
target_include_directories(helper_load_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../launcher)
target_compile_definitions(helper_load_tests PRIVATE
  DORVEX_TEST_LAUNCHER="$<TARGET_FILE:DorvexHelperApplicationTest>"
  DORVEX_CODESIGN_TOOL="$<TARGET_FILE:dorvex-codesign>"
  DORVEX_SIGNING_DEV_DIR="${DORVEX_SIGNING_DIR}/dev")
add_dependencies(helper_load_tests DorvexHelperApplicationTest dorvex-codesign)

# The bounded client check: a huge sparse peer, and a peer whose executable sits on a
# FUSE file system that stalls the helper's reads (dorvex_test_slow_peer).
add_executable(dorvex_test_slow_peer ${CMAKE_CURRENT_LIST_DIR}/slow_peer.cpp)
target_link_libraries(dorvex_test_slow_peer PRIVATE dorvex_settings_test dorvex_platform_core)
dorvex_add_gtest(peer_check_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/peer_check_test.cpp ${CMAKE_CURRENT_LIST_DIR}/helper_fixture.cpp
  LIBS dorvex_test_harness dorvex_settings_test dorvex_platform_codesign
  PROPERTIES LABELS threads
  # Its snapshot waits for the device number a deleted subvolume gives back, which the
  # mounts of any test that starts meanwhile may take first.
  SERIAL PeerCheck.SubvolumeSwappedInForARememberedClientIsRefused)
target_compile_definitions(peer_check_tests PRIVATE
  DORVEX_TEST_HELPER="$<TARGET_FILE:DorvexHelperTest>"
  DORVEX_TEST_CLIENTS="${_helper_fixture_dir}"
  DORVEX_TEST_SLOW_PEER="$<TARGET_FILE:dorvex_test_slow_peer>"
  DORVEX_CODESIGN_TOOL="$<TARGET_FILE:dorvex-codesign>"
  DORVEX_SIGNING_DIR="${DORVEX_SIGNING_DIR}")
add_dependencies(peer_check_tests DorvexHelperTest dorvex_test_client_signature_fixtures dorvex_test_slow_peer
  dorvex-codesign)
