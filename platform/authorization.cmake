# Authorization on polkit, and the install step of the helper.
if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/authorization.cpp)
  add_library(dorvex_platform_authorization STATIC ${CMAKE_CURRENT_LIST_DIR}/authorization.cpp)
  target_link_libraries(dorvex_platform_authorization PUBLIC dorvex_platform_core PkgConfig::POLKIT
    PRIVATE PkgConfig::PUGIXML)
endif()

if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/blessing.cpp)
  add_library(dorvex_platform_blessing STATIC ${CMAKE_CURRENT_LIST_DIR}/blessing.cpp)
  target_link_libraries(dorvex_platform_blessing PUBLIC dorvex_platform_authorization dorvex_platform_codesign)
endif()
