# Helpers shared by every component.
#
# A component lives in libs/<folder>/ with include/<namespace>/, src/ and
# tests/. Its target is named after its namespace (velmora-doc -> velmora_doc).

# Adds every subfolder of DIR that has a CMakeLists.txt, in name order, limited
# to VELMORA_COMPONENTS when that is set.
function(velmora_add_subdirectories dir)
  file(GLOB children RELATIVE "${CMAKE_CURRENT_SOURCE_DIR}/${dir}" "${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*")
  list(SORT children)
  foreach(child IN LISTS children)
    if(NOT EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/${dir}/${child}/CMakeLists.txt")
      continue()
    endif()
    string(REPLACE "-" "_" target "${child}")
    if(VELMORA_COMPONENTS AND NOT target IN_LIST VELMORA_COMPONENTS AND NOT child IN_LIST VELMORA_COMPONENTS)
      continue()
    endif()
    add_subdirectory("${dir}/${child}")
  endforeach()
endfunction()

# velmora_component(NAME name [DEPS targets...] [PRIVATE_DEPS targets...])
# Builds src/*.cpp of the current folder into a static library NAME with
# include/ as its public include folder.
function(velmora_component)
  cmake_parse_arguments(ARG "" "NAME" "DEPS;PRIVATE_DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp")
  add_library(${ARG_NAME} STATIC ${sources})
  target_include_directories(${ARG_NAME} PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}/include"
                                         PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/src")
  target_link_libraries(${ARG_NAME} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  velmora_header_check(TARGET ${ARG_NAME} FOLDER "${CMAKE_CURRENT_SOURCE_DIR}/include")
endfunction()

# velmora_header_check(TARGET target FOLDER folder [LINK targets...])
# With VELMORA_HEADER_CHECK, every header under FOLDER is compiled alone, and
# included twice, in the object library <target>_headers that links LINK
# (TARGET when not given): a header that needs another include first, or that
# cannot be included twice, fails the build.
function(velmora_header_check)
  if(NOT VELMORA_HEADER_CHECK)
    return()
  endif()
  cmake_parse_arguments(ARG "" "TARGET;FOLDER" "LINK" ${ARGN})
  if(NOT ARG_LINK)
    set(ARG_LINK ${ARG_TARGET})
  endif()
  file(GLOB_RECURSE headers CONFIGURE_DEPENDS "${ARG_FOLDER}/*.hpp")
  if(NOT headers)
    return()
  endif()
  set(sources)
  foreach(header IN LISTS headers)
    file(RELATIVE_PATH name "${ARG_FOLDER}" "${header}")
    string(MAKE_C_IDENTIFIER "${name}" id)
    set(source "${CMAKE_CURRENT_BINARY_DIR}/header_check/${id}.cpp")
    file(CONFIGURE OUTPUT "${source}" CONTENT "#include <${name}>\n#include <${name}>\n")
    list(APPEND sources "${source}")
  endforeach()
  add_library(${ARG_TARGET}_headers OBJECT ${sources})
  target_link_libraries(${ARG_TARGET}_headers PRIVATE ${ARG_LINK})
endfunction()

# velmora_tests(NAME name [DEPS targets...] [TIMEOUT seconds])
# Builds tests/*.cpp of the current folder into NAME_tests and registers each
# GoogleTest case with CTest (each stopped after TIMEOUT seconds when given).
function(velmora_tests)
  cmake_parse_arguments(ARG "" "NAME;TIMEOUT" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp")
  if(NOT sources)
    return()
  endif()
  add_executable(${ARG_NAME}_tests ${sources})
  target_link_libraries(${ARG_NAME}_tests PRIVATE ${ARG_NAME} ${ARG_DEPS} velmora_testing GTest::gtest_main GTest::gmock)
  target_include_directories(${ARG_NAME}_tests PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/tests")
  set(properties LABELS ${ARG_NAME})
  if(ARG_TIMEOUT)
    list(APPEND properties TIMEOUT ${ARG_TIMEOUT})
  endif()
  gtest_discover_tests(${ARG_NAME}_tests
    DISCOVERY_TIMEOUT 60
    PROPERTIES ${properties}
    WORKING_DIRECTORY "${CMAKE_BINARY_DIR}")
endfunction()

# velmora_fuzz_targets(INSTRUMENT lib... LINK lib...): with VELMORA_FUZZ, every
# fuzz/*.cpp of the calling folder is one libFuzzer target linking LINK, and
# the INSTRUMENT libraries (those of them that exist) are built with the same
# coverage and sanitizer instrumentation.
function(velmora_fuzz_targets)
  if(NOT VELMORA_FUZZ)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "INSTRUMENT;LINK" ${ARGN})
  foreach(lib IN LISTS ARG_INSTRUMENT)
    if(TARGET ${lib})
      target_compile_options(${lib} PRIVATE -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined)
    endif()
  endforeach()
  file(GLOB fuzz_sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/fuzz/*.cpp")
  foreach(source IN LISTS fuzz_sources)
    get_filename_component(fuzz_name "${source}" NAME_WE)
    add_executable(${fuzz_name} "${source}")
    target_compile_options(${fuzz_name} PRIVATE -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined)
    target_link_options(${fuzz_name} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_libraries(${fuzz_name} PRIVATE ${ARG_LINK})
  endforeach()
endfunction()
