# The launcher's log: time to log 10,000 and 100,000 lines, and the ratio of the two.
if(TARGET DorvexHelperApplicationTest_core)
  add_executable(launcher_logging_bench ${CMAKE_CURRENT_LIST_DIR}/launcher_logging.cpp)
  target_link_libraries(launcher_logging_bench PRIVATE DorvexHelperApplicationTest_core)
endif()
