# Warnings for every target of the project; errors when QUOREL_WERROR is on (CI).
option(QUOREL_WERROR "Treat compiler warnings as errors" OFF)
add_compile_options(-Wall -Wextra)
if(QUOREL_WERROR)
    add_compile_options(-Werror)
endif()
# g++ 12 reports -Wrestrict falsely for std::string concatenation at -O3
# (fixed in g++ 13), so it is off there.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    add_compile_options(-Wno-restrict)
endif()
