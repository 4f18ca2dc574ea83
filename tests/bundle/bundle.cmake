# What bundle/ makes of Basalt. Installs Basalt into a scratch prefix and builds a small
# host program against the installed tree, once through pkg-config and once through
# find_package(Basalt).
set(_host_flags "")
if(DORVEX_SANITIZE)
  list(JOIN DORVEX_SANITIZE "," _san)
  set(_host_flags "-fsanitize=${_san}")
endif()
add_test(NAME basalt_installed_tree_host_program
  COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/host_program_test.sh
    ${CMAKE_BINARY_DIR} ${CMAKE_CURRENT_LIST_DIR}/host ${CMAKE_BINARY_DIR}/tests/install-scratch "${_host_flags}")
set_tests_properties(basalt_installed_tree_host_program PROPERTIES TIMEOUT 300)

add_test(NAME basalt_umbrella_header_is_complete
  COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/umbrella_test.sh ${PROJECT_SOURCE_DIR})

# Basalt.bundle, found with the bundle functions and loaded at run time by a host program.
add_executable(basalt_bundle_host ${CMAKE_CURRENT_LIST_DIR}/bundle_host/bundle_host.cpp)
target_link_libraries(basalt_bundle_host PRIVATE Basalt)
add_dependencies(basalt_bundle_host basalt_bundle)
add_test(NAME basalt_bundle_loads_at_run_time COMMAND basalt_bundle_host ${BASALT_BUNDLE_DIR})

# The Debian package, unpacked into a scratch root (a package of a sanitizer build would
# carry the sanitizer's run time, so only the plain build makes one).
if(NOT DORVEX_SANITIZE)
  add_test(NAME basalt_debian_package_host_program
    COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/package_test.sh
      ${CMAKE_BINARY_DIR} ${CMAKE_CURRENT_LIST_DIR}/host ${CMAKE_BINARY_DIR}/tests/package-scratch)
  set_tests_properties(basalt_debian_package_host_program PROPERTIES TIMEOUT 300)
endif()
