# Project-wide compile settings and the small helpers every folder uses.

add_library(korvex_warnings INTERFACE)
target_compile_options(korvex_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion -Wnon-virtual-dtor
  -Wold-style-cast -Wcast-align -Woverloaded-virtual -Wnull-dereference -Wimplicit-fallthrough)

if(KORVEX_WERROR)
  target_compile_options(korvex_warnings INTERFACE -Werror)
endif()

# A portable build: every source sees the switch, so the libraries neither compile nor call their
# SIMD kernels and the tests skip the comparisons that need them.
if(KORVEX_PORTABLE)
  add_compile_definitions(KORVEX_PORTABLE)
endif()

if(KORVEX_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# korvex_simd_sources(TARGET): the one rule for SIMD kernels, by file name. A *_avx2.cpp file is
# compiled for AVX2, and nothing else is: its code runs only after cpu_has_avx2(). A *_sse2.cpp
# file needs no flag, SSE2 being part of every x86-64 processor. Flags that one kernel needs beyond
# these are appended to its file's COMPILE_OPTIONS beside the library, with the reason.
function(korvex_simd_sources target)
  get_target_property(sources ${target} SOURCES)
  foreach(source IN LISTS sources)
    if(source MATCHES "_avx2\\.cpp$")
      set_property(SOURCE ${source} TARGET_DIRECTORY ${target} APPEND PROPERTY COMPILE_OPTIONS -mavx2)
    endif()
  endforeach()
endfunction()

# korvex_add_library(NAME ALIAS SOURCES...): a static library with its public include folder, its
# SIMD kernels flagged by korvex_simd_sources.
function(korvex_add_library name alias)
  add_library(${name} STATIC ${ARGN})
  add_library(${alias} ALIAS ${name})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
  target_link_libraries(${name} PRIVATE korvex_warnings)
  korvex_simd_sources(${name})
endfunction()

# korvex_add_test(NAME SOURCES... LIBS libs...): one GoogleTest binary, its cases registered with CTest.
function(korvex_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main korvex_warnings)
  set(labels unit)
  if(ARG_LABELS)
    set(labels ${ARG_LABELS})
  endif()
  # Labels are set on the discovered cases by a script CTest reads after the discovery's own:
  # gtest_discover_tests flattens a list given in its PROPERTIES, so "unit;x11" would lose "x11".
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_LIST ${name}_cases)
  set(label_script "${CMAKE_CURRENT_BINARY_DIR}/${name}_labels.cmake")
  file(WRITE "${label_script}"
    "if(${name}_cases)\n  set_tests_properties(\${${name}_cases} PROPERTIES LABELS \"${labels}\")\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${label_script}")
endfunction()
