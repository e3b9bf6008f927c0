# embed_files(<target> NAMESPACE <ns> ROOT <dir> DIRS <d>...)
#
# Compiles every file under ROOT/<d> into a static library <target> that
# defines `const ruelle::embed::FS <ns>::embedFS`, constant-initialised, with
# the entries in the file set's order (by containing directory, then name,
# byte by byte; directories are entries too).
set(EMBED_FILES_GENERATOR "${CMAKE_CURRENT_LIST_DIR}/embed_generate.cmake")

function(embed_files target)
    cmake_parse_arguments(ARG "" "NAMESPACE;ROOT" "DIRS" ${ARGN})
    set(inputs "")
    foreach(dir IN LISTS ARG_DIRS)
        file(GLOB_RECURSE found CONFIGURE_DEPENDS "${ARG_ROOT}/${dir}/*")
        list(APPEND inputs ${found})
    endforeach()
    set(output "${CMAKE_CURRENT_BINARY_DIR}/${target}_embedded.cpp")
    add_custom_command(
        OUTPUT "${output}"
        COMMAND ${CMAKE_COMMAND} "-DROOT=${ARG_ROOT}" "-DDIRS=${ARG_DIRS}"
                "-DNAMESPACE=${ARG_NAMESPACE}" "-DOUTPUT=${output}"
                -P "${EMBED_FILES_GENERATOR}"
        DEPENDS ${inputs} "${EMBED_FILES_GENERATOR}"
        COMMENT "Embedding ${ARG_ROOT} into ${target}"
        VERBATIM)
    add_library(${target} STATIC "${output}")
    target_link_libraries(${target} PUBLIC ruelle_embed)
endfunction()
