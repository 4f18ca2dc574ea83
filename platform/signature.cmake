# Embedded property lists and ELF sections: what the launcher reads at every start.
add_library(dorvex_platform_property_lists STATIC
  ${CMAKE_CURRENT_LIST_DIR}/property_list.cpp
  ${CMAKE_CURRENT_LIST_DIR}/elf_sections.cpp)
target_link_libraries(dorvex_platform_property_lists PUBLIC dorvex_platform_core PkgConfig::PUGIXML)

# Code signatures: appended CMS signatures and requirements, on OpenSSL.
add_library(dorvex_platform_codesign STATIC
  ${CMAKE_CURRENT_LIST_DIR}/code_signature.cpp
  ${CMAKE_CURRENT_LIST_DIR}/code_requirement.cpp
  ${CMAKE_CURRENT_LIST_DIR}/signature_cache.cpp)
target_link_libraries(dorvex_platform_codesign PUBLIC dorvex_platform_property_lists PkgConfig::LIBCRYPTO)
