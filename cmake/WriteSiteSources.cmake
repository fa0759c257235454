# Script mode: writes site.S and site.cpp, the embedded web site, from every
# file under the given folders (public/ and the built web assets).
#   cmake -DOUT_DIR=<dir> -DROOTS=<folder>|<folder> -P WriteSiteSources.cmake
# Run at build time, because the built assets exist only after the web build.
# A path found under two folders stops the build: one would silently hide the other.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/Embed.cmake)

string(REPLACE "|" ";" roots "${ROOTS}")
set(seen "")
set(asm "")
set(decls "")
set(entries "")
set(index 0)
foreach(root IN LISTS roots)
  file(GLOB_RECURSE rels RELATIVE ${root} ${root}/*)
  list(SORT rels)
  foreach(rel IN LISTS rels)
    if(rel IN_LIST seen)
      message(FATAL_ERROR "site file ${rel} exists in more than one of: ${roots}")
    endif()
    list(APPEND seen "${rel}")
    set(sym "taruvo_site_${index}")
    _taruvo_asm_entry(entry ${sym} "${root}/${rel}")
    string(APPEND asm "${entry}")
    string(APPEND decls "extern \"C\" const char ${sym}_start[];\nextern \"C\" const char ${sym}_end[];\n")
    string(APPEND entries "    {\"${rel}\", {${sym}_start, static_cast<std::size_t>(${sym}_end - ${sym}_start)}},\n")
    math(EXPR index "${index} + 1")
  endforeach()
endforeach()

# Written every time: the assembler must run again whenever an embedded file
# changed, even when the list of names did not.
file(WRITE ${OUT_DIR}/site.S "${asm}${_EMBED_TRAILER}")
file(WRITE ${OUT_DIR}/site.cpp
"#include <string_view>
#include <utility>
#include <vector>
${decls}
namespace taruvo::embedded {
const std::vector<std::pair<std::string_view, std::string_view>>& site_files() {
    static const std::vector<std::pair<std::string_view, std::string_view>> files = {
${entries}    };
    return files;
}
}
")
