# The password prompt on the terminal, for a process no other polkit agent answers for.
if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/text_agent.cpp)
  add_library(dorvex_platform_text_agent STATIC ${CMAKE_CURRENT_LIST_DIR}/text_agent.cpp)
  # polkit's headers only: the agent library is loaded when a terminal may be asked.
  target_include_directories(dorvex_platform_text_agent PRIVATE ${POLKIT_AGENT_INCLUDE_DIRS})
  target_compile_options(dorvex_platform_text_agent PRIVATE ${POLKIT_AGENT_CFLAGS_OTHER})
  target_link_libraries(dorvex_platform_text_agent PUBLIC dorvex_platform_core PkgConfig::GIO ${CMAKE_DL_LIBS})
endif()
