# One static library per folder: every .cpp in it except the tests (*_test.cpp) and the
# programs (main.cpp, *_main.cpp). The folder's tests build into one test program.
function(medrefs_folder_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(FILTER sources EXCLUDE REGEX "(_test|_main|/main)\\.cpp$")
  if(NOT sources)
    set(sources ${PROJECT_SOURCE_DIR}/cmake/empty.cpp)
  endif()
  add_library(medrefs_${name} STATIC ${sources})
  target_include_directories(medrefs_${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(medrefs_${name} PUBLIC ${ARG_DEPS} PRIVATE medrefs_warnings)
endfunction()

function(medrefs_folder_tests name)
  if(NOT MEDREFS_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  if(NOT tests)
    return()
  endif()
  add_executable(${name}_tests ${tests})
  target_link_libraries(${name}_tests PRIVATE ${ARG_DEPS} medrefs_test_support
    GTest::gmock_main medrefs_warnings)
  target_compile_definitions(${name}_tests PRIVATE
    MEDREFS_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    MEDREFS_BINARY_DIR="${PROJECT_BINARY_DIR}")
  gtest_discover_tests(${name}_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60)
endfunction()
