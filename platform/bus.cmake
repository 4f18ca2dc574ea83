# The helper's end of the bus and the identity of its peers.
add_library(dorvex_platform_bus STATIC
  ${CMAKE_CURRENT_LIST_DIR}/bus_listener.cpp
  ${CMAKE_CURRENT_LIST_DIR}/peer_identity.cpp)
target_link_libraries(dorvex_platform_bus PUBLIC dorvex_platform_core PkgConfig::GIO)
