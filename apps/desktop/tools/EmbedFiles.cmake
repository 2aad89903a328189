# velmora_embed_files(TARGET name FOLDER dir FUNCTION identifier)
#
# Packs every file below FOLDER into an embedded file table and builds it into
# the static library TARGET. The table is linked in as one blob through the
# assembler's .incbin, so no giant array is ever compiled. The library offers
#   std::span<const std::uint8_t> identifier();   // header "identifier.hpp"
# to hand to velmora_shell::EmbeddedFiles::open.
#
# VELMORA_EMBED_QUALITY sets the brotli quality (0-11). Quality 9 packs about
# ten times faster than 11 for about a tenth more bytes; compressed files are
# cached in the build folder by content, so only changed files cost time.
set(VELMORA_EMBED_QUALITY 9 CACHE STRING "Brotli quality for the embedded front end (0-11)")

function(velmora_embed_files)
  cmake_parse_arguments(ARG "" "TARGET;FOLDER;FUNCTION" "" ${ARGN})
  if(NOT ARG_TARGET OR NOT ARG_FOLDER OR NOT ARG_FUNCTION)
    message(FATAL_ERROR "velmora_embed_files needs TARGET, FOLDER and FUNCTION")
  endif()
  get_filename_component(folder "${ARG_FOLDER}" ABSOLUTE)
  set(out "${CMAKE_CURRENT_BINARY_DIR}/${ARG_TARGET}")
  set(blob "${out}/${ARG_FUNCTION}.bin")
  set(source "${out}/${ARG_FUNCTION}.cpp")
  set(header "${out}/include/${ARG_FUNCTION}.hpp")

  # CONFIGURE_DEPENDS: a file added to or removed from the folder re-runs
  # the glob at build time, so the table always holds exactly the folder.
  file(GLOB_RECURSE inputs CONFIGURE_DEPENDS LIST_DIRECTORIES false "${folder}/*")
  add_custom_command(
    OUTPUT "${blob}"
    COMMAND velmora_embed --quality ${VELMORA_EMBED_QUALITY} --cache "${CMAKE_BINARY_DIR}/embed-cache"
            "${blob}" "${folder}"
    DEPENDS velmora_embed ${inputs}
    COMMENT "Packing ${folder} into ${ARG_FUNCTION}"
    VERBATIM)

  string(REPLACE "\\" "\\\\" asm_path "${blob}")
  string(REPLACE "\"" "\\\"" asm_path "${asm_path}")
  set(symbol "${ARG_FUNCTION}_blob")
  file(CONFIGURE OUTPUT "${header}" CONTENT
"#pragma once
#include <cstdint>
#include <span>

/// The embedded file table packed from ${folder}.
std::span<const std::uint8_t> ${ARG_FUNCTION}();
")
  file(CONFIGURE OUTPUT "${source}" CONTENT
"#include \"${ARG_FUNCTION}.hpp\"

extern \"C\" const std::uint8_t ${symbol}_begin[];
extern \"C\" const std::uint8_t ${symbol}_end[];

__asm__(
    \".section .rodata.${symbol},\\\"a\\\",@progbits\\n\"
    \".balign 16\\n\"
    \".global ${symbol}_begin\\n\"
    \".hidden ${symbol}_begin\\n\"
    \"${symbol}_begin:\\n\"
    \".incbin \\\"${asm_path}\\\"\\n\"
    \".global ${symbol}_end\\n\"
    \".hidden ${symbol}_end\\n\"
    \"${symbol}_end:\\n\"
    \".previous\\n\");

std::span<const std::uint8_t> ${ARG_FUNCTION}() {
  return {${symbol}_begin, static_cast<std::size_t>(${symbol}_end - ${symbol}_begin)};
}
")
  add_library(${ARG_TARGET} STATIC "${source}" "${blob}")
  set_source_files_properties("${source}" PROPERTIES OBJECT_DEPENDS "${blob}")
  target_include_directories(${ARG_TARGET} PUBLIC "${out}/include")
endfunction()
