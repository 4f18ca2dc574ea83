# Authorization on polkit, and the install step of the helper.
if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/authorization.cpp)
  add_library(dorvex_platform_authorization STATIC ${CMAKE_CURRENT_LIST_DIR}/authorization.cpp)
  # polkit's headers only: the library is loaded when a decision first needs it.
  target_include_directories(dorvex_platform_authorization PRIVATE ${POLKIT_INCLUDE_DIRS})
  target_compile_options(dorvex_platform_authorization PRIVATE ${POLKIT_CFLAGS_OTHER})
  target_link_libraries(dorvex_platform_authorization PUBLIC dorvex_platform_core PkgConfig::GIO ${CMAKE_DL_LIBS}
    PRIVATE PkgConfig::PUGIXML)
endif()

if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/blessing.cpp)
  add_library(dorvex_platform_blessing STATIC ${CMAKE_CURRENT_LIST_DIR}/blessing.cpp
    ${CMAKE_CURRENT_LIST_DIR}/bundle_layout.cpp)
  target_link_libraries(dorvex_platform_blessing PUBLIC dorvex_platform_authorization dorvex_platform_codesign)

  # The same install step as a module that the launcher loads only when it installs
  # (dorvex_platform_blessing_loader): a launcher that finds its helper installed maps
  # neither OpenSSL nor the signing code. Only the entry table is exported; the static
  # libraries inside stay hidden, so nothing binds to the launcher's own copies.
  add_library(dorvex_blessing_module MODULE ${CMAKE_CURRENT_LIST_DIR}/blessing_module.cpp)
  target_link_libraries(dorvex_blessing_module PRIVATE dorvex_platform_blessing)
  target_link_options(dorvex_blessing_module PRIVATE -Wl,--exclude-libs,ALL)
  set_target_properties(dorvex_blessing_module PROPERTIES
    PREFIX "" OUTPUT_NAME DorvexBlessing CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)

  add_library(dorvex_platform_blessing_loader STATIC ${CMAKE_CURRENT_LIST_DIR}/blessing_loader.cpp
    ${CMAKE_CURRENT_LIST_DIR}/bundle_layout.cpp)
  target_link_libraries(dorvex_platform_blessing_loader PUBLIC dorvex_platform_core ${CMAKE_DL_LIBS})
endif()
