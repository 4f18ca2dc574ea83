# basalt_json_peers: JSON parse and tight write on the shared corpus against RapidJSON,
# nlohmann::json and simdjson. The peers are needed by this benchmark only, so without
# them it is left out. Run by hand: DIR/bench/basalt_json_peers
find_package(RapidJSON QUIET)
find_package(nlohmann_json QUIET)
find_package(simdjson QUIET)
if(RapidJSON_FOUND AND nlohmann_json_FOUND AND simdjson_FOUND)
  add_executable(basalt_json_peers ${CMAKE_CURRENT_LIST_DIR}/json_peers.cpp)
  target_include_directories(basalt_json_peers PRIVATE ${RapidJSON_INCLUDE_DIRS} ${RAPIDJSON_INCLUDE_DIRS})
  target_link_libraries(basalt_json_peers PRIVATE Basalt nlohmann_json::nlohmann_json simdjson::simdjson
    benchmark::benchmark)
  target_compile_definitions(basalt_json_peers PRIVATE DORVEX_SHARED_DATA_DIR="${PROJECT_SOURCE_DIR}/../shared/data")
else()
  message(STATUS "basalt_json_peers left out: RapidJSON, nlohmann_json or simdjson not found")
endif()
