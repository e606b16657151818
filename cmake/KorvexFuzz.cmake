# Settings of the fuzzing build (KORVEX_BUILD_FUZZ): every object of the tree carries libFuzzer's
# coverage hooks and the address and undefined-behaviour checks, so that a finding in library code
# stops the run; only the fuzz targets link libFuzzer's main.

if(NOT KORVEX_BUILD_FUZZ)
  return()
endif()

if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "KORVEX_BUILD_FUZZ needs clang (libFuzzer); configure with the fuzz preset")
endif()
if(KORVEX_SANITIZE)
  message(FATAL_ERROR "KORVEX_BUILD_FUZZ brings its own sanitizers; leave KORVEX_SANITIZE off")
endif()

add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
add_link_options(-fsanitize=address,undefined)
# The compile-time checks of the constant tables take more evaluation steps than clang allows
# by default.
add_compile_options(-fconstexpr-steps=200000000)

# libstdc++ offers std::expected only when the compiler reports C++20 concepts at level 202002L.
# Clang implements what the header needs (conditionally trivial special members) from version 16
# on but still reports 201907L, so the level is raised by hand there.
if(CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 16)
  add_compile_options(-D__cpp_concepts=202002L -Wno-macro-redefined)
else()
  message(FATAL_ERROR "KORVEX_BUILD_FUZZ needs clang 16 or later for std::expected")
endif()

# korvex_add_fuzzer(NAME SOURCES... LIBS libs...): one libFuzzer binary.
function(korvex_add_fuzzer name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} korvex_warnings)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
endfunction()
