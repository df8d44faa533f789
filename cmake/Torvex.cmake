# Project-wide compile settings and the two helpers that every folder uses.

add_library(torvex_options INTERFACE)
target_compile_options(torvex_options INTERFACE -Wall -Wextra -Wshadow)
# sqrt and friends never set errno here, so loops that call them can vectorise; no value changes.
target_compile_options(torvex_options INTERFACE -fno-math-errno)
if(TORVEX_WARNINGS_AS_ERRORS)
  target_compile_options(torvex_options INTERFACE -Werror)
endif()
if(TORVEX_NATIVE AND NOT TORVEX_CHECKED)
  target_compile_options(torvex_options INTERFACE -march=native)
endif()
if(TORVEX_CHECKED)
  target_compile_definitions(torvex_options INTERFACE TORVEX_CHECKED _GLIBCXX_ASSERTIONS)
  target_compile_options(torvex_options INTERFACE -fsanitize=address,undefined -fno-sanitize-recover=undefined
                                                   -fno-omit-frame-pointer
                                                   # Line tables are all a sanitizer report needs; full
                                                   # debug information would make this build several
                                                   # times larger on disk.
                                                   -g1
                                                   # GCC 12 reports false uninitialised uses inside the
                                                   # standard library when the sanitizers are on.
                                                   -Wno-maybe-uninitialized
                                                   # Built without -march=native, GCC notes that the
                                                   # kernels' 256-bit vector values would pass
                                                   # differently with AVX; every file takes the same
                                                   # flags and the values never leave inlined functions.
                                                   -Wno-psabi)
  target_link_options(torvex_options INTERFACE -fsanitize=address,undefined)
endif()

# torvex_library(<folder-name> [DEPENDS <libraries>...])
# One folder of src/ is one library named torvex_<name>, built from every .cpp in the folder.
function(torvex_library name)
  cmake_parse_arguments(ARG "" "" "DEPENDS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(sources)
    add_library(torvex_${name} STATIC ${sources})
    target_include_directories(torvex_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(torvex_${name} PUBLIC torvex_options ${ARG_DEPENDS})
  else()
    add_library(torvex_${name} INTERFACE)
    target_include_directories(torvex_${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(torvex_${name} INTERFACE torvex_options ${ARG_DEPENDS})
  endif()
endfunction()

# torvex_tests(<name> [DEPENDS <libraries>...])
# Every *_test.cpp of the calling folder goes into one GoogleTest executable.
function(torvex_tests name)
  cmake_parse_arguments(ARG "" "" "DEPENDS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name}_tests ${sources})
  target_link_libraries(${name}_tests PRIVATE torvex_options torvex_test_support ${ARG_DEPENDS}
                                              GTest::gtest GTest::gtest_main)
  gtest_discover_tests(${name}_tests DISCOVERY_MODE PRE_TEST
                       WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
                       PROPERTIES ENVIRONMENT "TORVEX_SOURCE_DIR=${PROJECT_SOURCE_DIR}"
                                  ENVIRONMENT_MODIFICATION "TORVEX_BINARY_DIR=set:${CMAKE_BINARY_DIR}")
endfunction()
