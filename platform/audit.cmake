# The helper's audit trail: system log lines for script runs and refusals, and the copy
# of a script whose hash they carry.
add_library(dorvex_platform_audit STATIC ${CMAKE_CURRENT_LIST_DIR}/audit.cpp ${CMAKE_CURRENT_LIST_DIR}/script_copy.cpp)
target_link_libraries(dorvex_platform_audit PUBLIC dorvex_platform_core)
