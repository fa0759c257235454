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

# The web site, exposed as `taruvo::embedded::site_files()`: a list of
# {path relative to its folder, content} over every file of the folders in
# `roots` (public/ and the built web assets). The sources are written at build
# time by WriteSiteSources.cmake, after `stamp` (the web build's) is made;
# `deps` are the files whose change must rebuild them.
function(taruvo_embed_site out_dir roots stamp deps)
  file(MAKE_DIRECTORY ${out_dir})
  string(REPLACE ";" "|" roots_arg "${roots}")
  add_custom_command(
    OUTPUT ${out_dir}/site.S ${out_dir}/site.cpp
    COMMAND ${CMAKE_COMMAND} -DOUT_DIR=${out_dir} "-DROOTS=${roots_arg}"
            -P ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/WriteSiteSources.cmake
    DEPENDS ${stamp} ${deps} ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/WriteSiteSources.cmake
            ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/Embed.cmake
    COMMENT "Embedding the web site"
    VERBATIM)
  set(EMBED_SOURCES ${EMBED_SOURCES} ${out_dir}/site.S ${out_dir}/site.cpp PARENT_SCOPE)
endfunction()
