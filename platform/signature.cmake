# Code signatures: embedded property lists, ELF sections, appended CMS signatures, requirements.
add_library(dorvex_platform_codesign STATIC
  ${CMAKE_CURRENT_LIST_DIR}/property_list.cpp
  ${CMAKE_CURRENT_LIST_DIR}/elf_sections.cpp
  ${CMAKE_CURRENT_LIST_DIR}/code_signature.cpp
  ${CMAKE_CURRENT_LIST_DIR}/code_requirement.cpp)
target_link_libraries(dorvex_platform_codesign PUBLIC dorvex_platform_core PkgConfig::LIBCRYPTO PkgConfig::PUGIXML)
