# Writes OUTPUT: a C++ file that defines NAMESPACE::embedFS from the files
# under ROOT/DIRS. Run with cmake -P; see EmbedFiles.cmake.
cmake_minimum_required(VERSION 3.25)
string(ASCII 1 sep)
set(keys "")
foreach(dir IN LISTS DIRS)
    list(APPEND keys "${sep}${dir}${sep}D")
    file(GLOB_RECURSE files LIST_DIRECTORIES true RELATIVE "${ROOT}" "${ROOT}/${dir}/*")
    foreach(rel IN LISTS files)
        get_filename_component(parent "${rel}" DIRECTORY)
        get_filename_component(name "${rel}" NAME)
        if(IS_DIRECTORY "${ROOT}/${rel}")
            list(APPEND keys "${parent}${sep}${name}${sep}D")
        else()
            list(APPEND keys "${parent}${sep}${name}${sep}F")
        endif()
    endforeach()
endforeach()
# Byte-wise order of (parent, name): the separator sorts below every
# printable byte, so a directory's own entries come before its subfolders'.
list(SORT keys COMPARE STRING)

set(arrays "")
set(entries "")
set(index 0)
foreach(key IN LISTS keys)
    string(REPLACE "${sep}" ";" parts "${key}")
    list(GET parts 0 parent)
    list(GET parts 1 name)
    list(GET parts 2 kind)
    if(parent STREQUAL "")
        set(path "${name}")
    else()
        set(path "${parent}/${name}")
    endif()
    if(kind STREQUAL "D")
        string(APPEND entries "    {\"${path}\", true, {}},\n")
    else()
        file(READ "${ROOT}/${path}" hex HEX)
        string(LENGTH "${hex}" hexLength)
        if(hexLength EQUAL 0)
            string(APPEND entries "    {\"${path}\", false, {}},\n")
        else()
            string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
            string(APPEND arrays "constexpr char kFile${index}[] = {${bytes}};\n")
            string(APPEND entries "    {\"${path}\", false, {kFile${index}, sizeof kFile${index}}},\n")
        endif()
    endif()
    math(EXPR index "${index} + 1")
endforeach()

file(WRITE "${OUTPUT}.tmp"
"// Generated from ${ROOT} by embed_generate.cmake; do not edit.
#include \"ruelle/embed/file_set.hpp\"

namespace ${NAMESPACE} {
extern const ruelle::embed::FS embedFS;

namespace {
${arrays}
constexpr ruelle::embed::Entry kEntries[] = {
${entries}};
}  // namespace

constinit const ruelle::embed::FS embedFS{kEntries, sizeof kEntries / sizeof kEntries[0]};
}  // namespace ${NAMESPACE}
")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
