# Installs Basalt into a scratch prefix and builds a small host program against the
# installed tree, once through pkg-config and once through find_package(Basalt).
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
