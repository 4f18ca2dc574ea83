# dorvex-codesign: signs, verifies and displays executables and launcher bundles (see
# tools/codesign/main.cpp).
add_executable(dorvex-codesign
  ${CMAKE_CURRENT_LIST_DIR}/codesign/main.cpp
  ${CMAKE_CURRENT_LIST_DIR}/codesign/signer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/codesign/signing_key.cpp
  ${CMAKE_CURRENT_LIST_DIR}/codesign/bundle_signing.cpp)
# The blessing loader only for the bundle's layout (helperCopyPath).
target_link_libraries(dorvex-codesign PRIVATE dorvex_platform_codesign dorvex_platform_blessing_loader)
