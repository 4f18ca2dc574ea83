# dorvex-codesign: signs, verifies and displays executables (see tools/codesign/main.cpp).
add_executable(dorvex-codesign
  ${CMAKE_CURRENT_LIST_DIR}/codesign/main.cpp
  ${CMAKE_CURRENT_LIST_DIR}/codesign/signer.cpp)
target_link_libraries(dorvex-codesign PRIVATE dorvex_platform_codesign)
