# Shared helpers for declaring components, their tests and benchmarks.
find_package(ICU REQUIRED COMPONENTS uc i18n data)
# Debian's libzip CMake package refers to tool binaries it does not ship, so
# take libzip through pkg-config.
find_package(PkgConfig REQUIRED)
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
# ISA-L inflates package entries (several times faster than zlib).
pkg_check_modules(ISAL REQUIRED IMPORTED_TARGET libisal)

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
  add_library(tabvell_${name} STATIC ${srcs})
  target_include_directories(tabvell_${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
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
  target_compile_definitions(test_${name} PRIVATE
    TABVELL_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    TABVELL_CORPUS_DIR="${CMAKE_SOURCE_DIR}/../shared/corpus")
  gtest_discover_tests(test_${name} DISCOVERY_TIMEOUT 60)
endfunction()
