# Collects the sources of one folder (not its subfolders: each layer is a folder and a target).
function(zel_glob_sources out dir)
  file(GLOB _src CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.h)
  set(${out} ${_src} PARENT_SCOPE)
endfunction()

# One GoogleTest executable per tested folder: tests/<name>/*.cpp, linked with the
# shared test main (QApplication, offscreen) and the given libraries. Each test case
# runs as its own ctest entry, so tests must not rely on fixed ports or shared files.
function(zel_add_test_folder name)
  file(GLOB _src CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${name}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/${name}/*.h)
  if(NOT _src)
    return()
  endif()
  add_executable(test_${name} ${_src})
  target_link_libraries(test_${name} PRIVATE zeltestmain ${ARGN})
  set_target_properties(test_${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_compile_definitions(test_${name} PRIVATE
    ZEL_BIN_DIR="${ZEL_BIN_DIR}"
    ZEL_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    ZEL_FIXTURE_DIR="${CMAKE_BINARY_DIR}/tests/fixtures")
  gtest_discover_tests(test_${name}
    DISCOVERY_MODE PRE_TEST
    TEST_FILTER "${ZEL_GTEST_LIST_FILTER}"
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 600)
endfunction()

# A static library of the given sources; while a folder has no sources yet it is an
# interface library, so the targets that link it keep building.
function(zel_add_library name)
  cmake_parse_arguments(Z "" "" "SOURCES;LINKS" ${ARGN})
  set(_cpp ${Z_SOURCES})
  list(FILTER _cpp INCLUDE REGEX "\\.cpp$")
  if(_cpp)
    add_library(${name} STATIC ${Z_SOURCES})
    target_link_libraries(${name} PUBLIC ${Z_LINKS})
  else()
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE ${Z_LINKS})
  endif()
endfunction()
