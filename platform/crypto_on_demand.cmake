# The helper's OpenSSL functions, bound from libcrypto on their first call. Object files,
# so that every definition is linked in and the helper's link leaves libcrypto out of
# its needed libraries (helper/CMakeLists.txt links with --as-needed).
add_library(dorvex_platform_crypto_on_demand OBJECT ${CMAKE_CURRENT_LIST_DIR}/crypto_on_demand.cpp)
target_include_directories(dorvex_platform_crypto_on_demand PRIVATE ${LIBCRYPTO_INCLUDE_DIRS})
target_link_libraries(dorvex_platform_crypto_on_demand INTERFACE ${CMAKE_DL_LIBS})
