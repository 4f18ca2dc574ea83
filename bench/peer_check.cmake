# peer_check_bench: the client check's reading of a peer's executable (validity and
# signing information), its time and peak memory, on the signed test client, on a
# signed 96 MiB file near the size bound, and on a 100 GiB sparse copy of the client.
#   cmake --build DIR --target peer_check_bench && DIR/bench/peer_check_bench
if(TARGET dorvex_test_client_signature_fixtures AND TARGET dorvex-codesign)
  add_executable(peer_check_bench ${CMAKE_CURRENT_LIST_DIR}/peer_check.cpp)
  target_link_libraries(peer_check_bench PRIVATE dorvex_platform_codesign benchmark::benchmark)
  target_compile_definitions(peer_check_bench PRIVATE
    DORVEX_BENCH_CLIENT="${PROJECT_BINARY_DIR}/tests/helper-clients/good"
    DORVEX_BENCH_CODESIGN="$<TARGET_FILE:dorvex-codesign>"
    DORVEX_BENCH_SIGNING_DIR="${DORVEX_SIGNING_DIR}")
  add_dependencies(peer_check_bench dorvex_test_client_signature_fixtures dorvex-codesign)
endif()
