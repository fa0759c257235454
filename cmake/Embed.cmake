# Helpers that turn files into read-only data inside the executable.
#
# Each file becomes a pair of symbols in a generated assembler source
# (.incbin); a generated C++ source lists them by name. EMBED_SOURCES collects
# the generated sources for the library that carries them.

set(EMBED_SOURCES "")

function(_taruvo_asm_entry out_var symbol abs_path)
  set(${out_var} "    .section .rodata.${symbol},\"a\"\n    .balign 16\n    .global ${symbol}_start\n${symbol}_start:\n    .incbin \"${abs_path}\"\n    .global ${symbol}_end\n${symbol}_end:\n    .byte 0\n" PARENT_SCOPE)
endfunction()

set(_EMBED_TRAILER "    .section .note.GNU-stack,\"\",@progbits\n")

# One file, exposed as `std::string_view taruvo::embedded::<name>()`.
function(taruvo_embed_file out_dir name abs_path)
  file(MAKE_DIRECTORY ${out_dir})
  _taruvo_asm_entry(asm "taruvo_res_${name}" "${abs_path}")
  file(CONFIGURE OUTPUT ${out_dir}/${name}.S CONTENT "${asm}${_EMBED_TRAILER}")
  file(CONFIGURE OUTPUT ${out_dir}/${name}.cpp CONTENT
"#include <string_view>
extern \"C\" const char taruvo_res_${name}_start[];
extern \"C\" const char taruvo_res_${name}_end[];
namespace taruvo::embedded {
std::string_view ${name}() {
    return {taruvo_res_${name}_start, static_cast<std::size_t>(taruvo_res_${name}_end - taruvo_res_${name}_start)};
}
}
")
  set_source_files_properties(${out_dir}/${name}.S PROPERTIES OBJECT_DEPENDS "${abs_path}")
  set(EMBED_SOURCES ${EMBED_SOURCES} ${out_dir}/${name}.S ${out_dir}/${name}.cpp PARENT_SCOPE)
endfunction()

# A whole folder, exposed as `taruvo::embedded::site_files()`: a list of
# {path relative to the folder, content}.
function(taruvo_embed_site out_dir root_dir rel_files)
  file(MAKE_DIRECTORY ${out_dir})
  set(asm "")
  set(decls "")
  set(entries "")
  set(deps "")
  set(index 0)
  foreach(rel IN LISTS rel_files)
    set(sym "taruvo_site_${index}")
    _taruvo_asm_entry(entry ${sym} "${root_dir}/${rel}")
    string(APPEND asm "${entry}")
    string(APPEND decls "extern \"C\" const char ${sym}_start[];\nextern \"C\" const char ${sym}_end[];\n")
    string(APPEND entries "    {\"${rel}\", {${sym}_start, static_cast<std::size_t>(${sym}_end - ${sym}_start)}},\n")
    list(APPEND deps "${root_dir}/${rel}")
    math(EXPR index "${index} + 1")
  endforeach()
  file(CONFIGURE OUTPUT ${out_dir}/site.S CONTENT "${asm}${_EMBED_TRAILER}")
  file(CONFIGURE OUTPUT ${out_dir}/site.cpp CONTENT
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
  set_source_files_properties(${out_dir}/site.S PROPERTIES OBJECT_DEPENDS "${deps}")
  set(EMBED_SOURCES ${EMBED_SOURCES} ${out_dir}/site.S ${out_dir}/site.cpp PARENT_SCOPE)
endfunction()
