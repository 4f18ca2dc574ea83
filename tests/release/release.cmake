# Releases with a vendor's own identifiers, chain and key.
#
# release_signing_tests: the vendor chain script and the signing tool's bundle commands
# on copies of the test bundle, keys in PEM files and on a SoftHSM token, and
# scripts/release.sh on this build (no bus).
# release_vendor_bundle: a whole release by a vendor that is not Dorvex (its chain, a
# second build of this tree with its identifiers, scripts/release.sh), which
# release_tests then installs and runs on a private bus. Only the plain build runs it: a
# sanitizer build would build the vendor's tree with its sanitizers a second time.
set(DORVEX_VENDOR_HELPER_ID org.acme.InstallerHelper)
set(DORVEX_VENDOR_LAUNCHER_ID org.acme.InstallerHelperApplication)
set(DORVEX_VENDOR_TEAM_ID ACME4VEND1)
set(_vendor_work ${CMAKE_CURRENT_BINARY_DIR}/vendor-release)

dorvex_add_gtest(release_signing_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/bundle_signing_test.cpp
  LIBS dorvex_test_harness dorvex_platform_codesign dorvex_platform_property_lists
  ANY_USER)
target_compile_definitions(release_signing_tests PRIVATE
  DORVEX_TEST_LAUNCHER="$<TARGET_FILE:DorvexHelperApplicationTest>"
  DORVEX_TEST_HELPER_ID="${DORVEX_TEST_HELPER_ID}"
  DORVEX_TEST_LAUNCHER_ID="${DORVEX_TEST_LAUNCHER_ID}"
  DORVEX_TEAM_ID_OF_TESTS="${DORVEX_TEAM_ID}"
  DORVEX_CODESIGN_TOOL="$<TARGET_FILE:dorvex-codesign>"
  DORVEX_SIGNING_DIR="${DORVEX_SIGNING_DIR}"
  DORVEX_MAKE_VENDOR_CHAIN="${PROJECT_SOURCE_DIR}/tools/codesign/make-vendor-chain.sh")
add_dependencies(release_signing_tests DorvexHelperApplicationTest DorvexHelperApplication dorvex-codesign)

if(NOT DORVEX_SANITIZE)
  add_test(NAME release_vendor_bundle
    COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/make_vendor_release.sh ${PROJECT_SOURCE_DIR} ${_vendor_work}
      ${DORVEX_VENDOR_HELPER_ID} ${DORVEX_VENDOR_LAUNCHER_ID} ${DORVEX_VENDOR_TEAM_ID})
  set_tests_properties(release_vendor_bundle PROPERTIES TIMEOUT 900 FIXTURES_SETUP vendor_release)

  dorvex_add_gtest(release_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/release_test.cpp
    LIBS dorvex_test_harness dorvex_platform_codesign dorvex_platform_authorization
    PROPERTIES FIXTURES_REQUIRED vendor_release)
  target_compile_definitions(release_tests PRIVATE
    DORVEX_VENDOR_RELEASE_DIR="${_vendor_work}"
    DORVEX_VENDOR_HELPER_ID="${DORVEX_VENDOR_HELPER_ID}"
    DORVEX_VENDOR_LAUNCHER_ID="${DORVEX_VENDOR_LAUNCHER_ID}"
    DORVEX_VENDOR_TEAM_ID="${DORVEX_VENDOR_TEAM_ID}"
    DORVEX_HELPER_VERSION_OF_TESTS="${DORVEX_HELPER_VERSION}"
    DORVEX_TEST_CLIENTS="${_helper_fixture_dir}"
    DORVEX_CODESIGN_TOOL="$<TARGET_FILE:dorvex-codesign>"
    DORVEX_SIGNING_DIR="${DORVEX_SIGNING_DIR}")
  add_dependencies(release_tests dorvex_test_client_signature_fixtures dorvex-codesign)
endif()
