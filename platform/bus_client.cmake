# The launcher's end of the helper connection on the system bus.
add_library(dorvex_platform_bus_client STATIC ${CMAKE_CURRENT_LIST_DIR}/bus_client.cpp)
target_link_libraries(dorvex_platform_bus_client PUBLIC dorvex_platform_core PkgConfig::GIO)
