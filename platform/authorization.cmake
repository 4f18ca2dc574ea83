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
  add_library(dorvex_platform_blessing STATIC ${CMAKE_CURRENT_LIST_DIR}/blessing.cpp)
  target_link_libraries(dorvex_platform_blessing PUBLIC dorvex_platform_authorization dorvex_platform_codesign)
endif()
