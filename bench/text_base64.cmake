# basalt_text_base64 runs OpenSSL's block codec on the same data as a named peer.
find_package(PkgConfig REQUIRED)
pkg_check_modules(BENCH_LIBCRYPTO REQUIRED IMPORTED_TARGET libcrypto)
target_link_libraries(basalt_text_base64 PRIVATE PkgConfig::BENCH_LIBCRYPTO)
