# Shared helpers for declaring components, their tests and benchmarks.
find_package(ICU REQUIRED COMPONENTS uc i18n data)
# Debian's libzip CMake package refers to tool binaries it does not ship, so
# take libzip through pkg-config.
find_package(PkgConfig REQUIRED)
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
# ISA-L inflates package entries (several times faster than zlib).
pkg_check_modules(ISAL REQUIRED IMPORTED_TARGET libisal)

# Unity builds compile a library's sources in batches, one unit a batch
# (cmake/unity_batches.py keeps apart files whose internal names would
# clash). They cut a build from nothing to a fraction of its time; a build
# that recompiles one changed file does better without them, so they are off
# unless asked for (the Makefile asks for them, UNITY=OFF does not).
option(TABVELL_UNITY "Compile each library's sources in batches (unity build)" OFF)
set(TABVELL_UNITY_BATCH 8 CACHE STRING "Most sources in one unity batch")
if(TABVELL_UNITY)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
endif()

# tabvell_unity_sources(OUT PREFIX FILE...): the files to compile for FILE...,
# batched when unity builds are on.
function(tabvell_unity_sources out prefix)
  set(files ${ARGN})
  if(TABVELL_UNITY AND files)
    # The quick build is made from nothing and not kept: it packs its
    # batches full, twice as large, for the fewest units.
    set(size ${TABVELL_UNITY_BATCH})
    set(pack)
    if(CMAKE_BUILD_TYPE STREQUAL "Quick")
      math(EXPR size "${size} * 2")
      set(pack --pack)
    endif()
    execute_process(
      COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/cmake/unity_batches.py ${CMAKE_BINARY_DIR}/unity
              ${prefix} ${size} ${CMAKE_SOURCE_DIR}/src ${pack} ${files}
      OUTPUT_VARIABLE batched OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "unity batches for ${prefix} failed")
    endif()
    # A changed source can change which names clash: batch again.
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${files} ${CMAKE_SOURCE_DIR}/cmake/unity_batches.py)
    # GCC takes a source included into a unit for a header, where a type
    # holding a member of a type local to the file would break the one
    # definition rule; in a unit it does not, and the per-source build
    # still checks it. GCC also holds back inlining in a unit it counts as
    # large, which a batch always is: without the higher bound the module
    # opens and saves files 10-20% slower than built source by source.
    # (The quick build inlines little anyway and keeps the bound.)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      set(unit_options -Wno-subobject-linkage)
      if(NOT CMAKE_BUILD_TYPE STREQUAL "Quick")
        list(APPEND unit_options --param=large-unit-insns=1000000)
      endif()
      foreach(f IN LISTS batched)
        if(f MATCHES "/unity/")
          set_source_files_properties(${f} PROPERTIES COMPILE_OPTIONS "${unit_options}")
        endif()
      endforeach()
    endif()
    set(files ${batched})
  endif()
  set(${out} ${files} PARENT_SCOPE)
endfunction()

# The quick build (make demo) spends most of its time parsing the standard
# library, once a unit; there a precompiled header parses it once. Targets
# compiled with the same flags share one (FROM names the target that made
# it). Other builds parse the headers each time: a compiler cache serves
# their units better without one.
set(TABVELL_QUICK_PCH_HEADERS
    <algorithm> <array> <atomic> <cmath> <compare> <cstddef> <cstdint> <cstring> <functional> <limits>
    <map> <memory> <mutex> <optional> <set> <span> <string> <string_view> <tuple> <unordered_map>
    <utility> <variant> <vector>)
function(tabvell_quick_pch target)
  cmake_parse_arguments(ARG "" "FROM" "" ${ARGN})
  if(NOT CMAKE_BUILD_TYPE STREQUAL "Quick")
    return()
  endif()
  if(ARG_FROM)
    target_precompile_headers(${target} REUSE_FROM ${ARG_FROM})
  else()
    target_precompile_headers(${target} PRIVATE ${TABVELL_QUICK_PCH_HEADERS})
  endif()
endfunction()

# tabvell_component(NAME [DEPS a b ...]): a static library tabvell_NAME built
# from every .cpp under src/NAME/, includes rooted at src/.
function(tabvell_component name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/${name}/*.cpp)
  if(NOT srcs)
    # A component that is still headers only gets an empty unit so that it
    # can be linked like the others.
    set(srcs ${CMAKE_BINARY_DIR}/empty_${name}.cpp)
    file(WRITE ${srcs} "")
  endif()
  tabvell_unity_sources(srcs ${name} ${srcs})
  add_library(tabvell_${name} STATIC ${srcs})
  target_include_directories(tabvell_${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  if(name STREQUAL "base")
    tabvell_quick_pch(tabvell_base)
  else()
    tabvell_quick_pch(tabvell_${name} FROM tabvell_base)
  endif()
  foreach(dep IN LISTS ARG_DEPS)
    target_link_libraries(tabvell_${name} PUBLIC tabvell_${dep})
  endforeach()
endfunction()

# tabvell_cpp_test(NAME [DEPS ...]): one GoogleTest executable from every .cpp
# under tests/cpp/NAME/, registered with ctest.
function(tabvell_cpp_test name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/cpp/${name}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  add_executable(test_${name} ${srcs})
  target_link_libraries(test_${name} PRIVATE GTest::gtest_main ${ARG_DEPS})
  target_compile_definitions(test_${name} PRIVATE TABVELL_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  gtest_discover_tests(test_${name} DISCOVERY_TIMEOUT 60)
endfunction()

# The extension modules are built against CPython's limited API of 3.11, so
# that one build serves 3.11 and every later CPython: the limited-API define
# on their sources (and on the libraries of the Python layer), and the
# ".abi3" tag in the file name the interpreter looks for. CMake 3.25 (the
# one Debian 12 ships) has no stable-ABI component in FindPython, so the
# module is found as an ordinary one and both are set here.
set(TABVELL_PY_LIMITED_API Py_LIMITED_API=0x030B0000)
macro(tabvell_find_python)
  find_package(Python 3.11 REQUIRED COMPONENTS Interpreter Development.Module)
endmacro()

# tabvell_python_module(TARGET SOURCE...): such a module.
function(tabvell_python_module target)
  Python_add_library(${target} MODULE ${ARGN})
  target_compile_definitions(${target} PRIVATE ${TABVELL_PY_LIMITED_API})
  if(NOT WIN32)
    set_target_properties(${target} PROPERTIES SUFFIX ".abi3${CMAKE_SHARED_MODULE_SUFFIX}")
  endif()
  set_target_properties(${target} PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
endfunction()
