# dravel_library(NAME FOLDER DEPENDS ...): every .cpp under Source/ of FOLDER
# (but Main.cpp) becomes one static library, and every *Tests.cpp under Tests/ one test program
# run by ctest. New modules need no edit here: the globs pick them up.
function(dravel_library name)
  cmake_parse_arguments(ARG "" "" "DEPENDS;TEST_DEPENDS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/Source/*.cpp)
  list(FILTER sources EXCLUDE REGEX "/Main\\.cpp$")
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_DEPENDS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_DEPENDS})
  endif()

  file(GLOB_RECURSE tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/Tests/*Tests.cpp)
  if(tests)
    add_executable(${name}Tests ${tests})
    target_link_libraries(${name}Tests PRIVATE ${name} ${ARG_TEST_DEPENDS} GTest::gtest_main GTest::gmock)
    gtest_discover_tests(${name}Tests
      WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin
      DISCOVERY_MODE PRE_TEST
      PROPERTIES ENVIRONMENT "DRAVEL_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
  endif()
endfunction()
