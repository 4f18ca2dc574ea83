# The install step: a launcher bundle assembled from signed stand-ins of both executables.
set(_bless_dir ${CMAKE_CURRENT_BINARY_DIR}/blessing-fixtures)
file(CONFIGURE OUTPUT ${_bless_dir}/stand_in_main.cpp CONTENT "int main() { return 0; }\n")

dorvex_helper_plists(OUT_INFO _bless_helper_info OUT_LAUNCHD _bless_helper_launchd
  HELPER_ID ${DORVEX_TEST_HELPER_ID} LAUNCHER_ID ${DORVEX_TEST_LAUNCHER_ID} VERSION ${DORVEX_HELPER_VERSION})
dorvex_launcher_info_plist(OUT _bless_launcher_info
  LAUNCHER_ID ${DORVEX_TEST_LAUNCHER_ID} HELPER_ID ${DORVEX_TEST_HELPER_ID})

add_executable(dorvex_bless_stand_in_helper ${_bless_dir}/stand_in_main.cpp)
dorvex_sign_executable(TARGET dorvex_bless_stand_in_helper IDENTIFIER ${DORVEX_TEST_HELPER_ID}
  INFO_PLIST ${_bless_helper_info})
dorvex_signature_fixtures(TARGET dorvex_bless_stand_in_helper OUTPUT_DIR ${_bless_dir}/helper
  IDENTIFIER ${DORVEX_TEST_HELPER_ID} OTHER_IDENTIFIER ${DORVEX_TEST_LAUNCHER_ID})

add_executable(dorvex_bless_stand_in_launcher ${_bless_dir}/stand_in_main.cpp)
dorvex_sign_executable(TARGET dorvex_bless_stand_in_launcher IDENTIFIER ${DORVEX_TEST_LAUNCHER_ID})
dorvex_signature_fixtures(TARGET dorvex_bless_stand_in_launcher OUTPUT_DIR ${_bless_dir}/launcher
  IDENTIFIER ${DORVEX_TEST_LAUNCHER_ID} OTHER_IDENTIFIER ${DORVEX_TEST_HELPER_ID})

dorvex_add_gtest(dorvex_blessing_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/blessing_test.cpp
  LIBS dorvex_platform_blessing dorvex_test_harness dorvex_settings_test)
target_compile_definitions(dorvex_blessing_tests PRIVATE
  DORVEX_BLESS_FIXTURES="${_bless_dir}"
  DORVEX_BLESS_LAUNCHER_INFO_PLIST="${_bless_launcher_info}")
add_dependencies(dorvex_blessing_tests
  dorvex_bless_stand_in_helper_signature_fixtures dorvex_bless_stand_in_launcher_signature_fixtures)
