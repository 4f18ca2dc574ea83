# Releases with a vendor's own identifiers, chain and key.
#
# release_signing_tests: the vendor chain script and the signing tool's bundle commands
# on copies of the test bundle, keys in PEM files and on a SoftHSM token, and
# scripts/release.sh on this build (no bus).

if(TARGET DorvexHelperApplicationTest)
  dorvex_add_gtest(release_signing_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/bundle_signing_test.cpp
    LIBS dorvex_test_harness dorvex_platform_codesign dorvex_platform_property_lists)
  target_compile_definitions(release_signing_tests PRIVATE
    DORVEX_TEST_LAUNCHER="$<TARGET_FILE:DorvexHelperApplicationTest>"
    DORVEX_TEST_HELPER_ID="${DORVEX_TEST_HELPER_ID}"
    DORVEX_TEST_LAUNCHER_ID="${DORVEX_TEST_LAUNCHER_ID}"
    DORVEX_TEAM_ID_OF_TESTS="${DORVEX_TEAM_ID}"
    DORVEX_CODESIGN_TOOL="$<TARGET_FILE:dorvex-codesign>"
    DORVEX_SIGNING_DIR="${DORVEX_SIGNING_DIR}"
    DORVEX_MAKE_VENDOR_CHAIN="${PROJECT_SOURCE_DIR}/tools/codesign/make-vendor-chain.sh")
  add_dependencies(release_signing_tests DorvexHelperApplicationTest DorvexHelperApplication dorvex-codesign)
endif()
