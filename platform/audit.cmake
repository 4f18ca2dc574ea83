# The helper's audit trail: system log lines for script runs and refusals.
add_library(dorvex_platform_audit STATIC ${CMAKE_CURRENT_LIST_DIR}/audit.cpp)
target_link_libraries(dorvex_platform_audit PUBLIC dorvex_platform_core)
