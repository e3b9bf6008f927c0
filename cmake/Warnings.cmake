# Warnings for every target of the project; errors when QUOREL_WERROR is on (CI).
option(QUOREL_WERROR "Treat compiler warnings as errors" OFF)
add_compile_options(-Wall -Wextra)
if(QUOREL_WERROR)
    add_compile_options(-Werror)
endif()
