# helper_relay: 64 MiB of standard error relayed by the helper to a counting client,
# against the same script piped straight into a counter. Run by hand:
#   cmake --build DIR --target helper_relay_bench && DIR/bench/helper_relay
if(TARGET DorvexHelperTest AND TARGET dorvex_test_client_signature_fixtures)
  file(GENERATE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/helper_relay CONTENT
"#!/bin/sh
exec ${CMAKE_CURRENT_LIST_DIR}/helper_relay.sh $<TARGET_FILE:DorvexHelperTest> ${PROJECT_BINARY_DIR}/tests/helper-clients/good ${DORVEX_TEST_HELPER_ID} ${PROJECT_SOURCE_DIR}/tools/sandbox \"$@\"
" FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  add_custom_target(helper_relay_bench ALL DEPENDS DorvexHelperTest dorvex_test_client_signature_fixtures)
endif()
