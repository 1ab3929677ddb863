# Compiles every .cpp under Source/ of a folder with another compiler, syntax only,
# and fails on the first file that does not build. Run by ctest:
#   cmake -DCOMPILER=clang++-14 -DFOLDER=<dir> -DROOT=<repo> [-DEXTRA="-flag;-flag"] -P CheckPortableSources.cmake
file(GLOB_RECURSE sources ${FOLDER}/Source/*.cpp)
set(failed 0)
foreach(source ${sources})
  execute_process(
    COMMAND ${COMPILER} -std=c++20 -Wall -Wextra -Wno-missing-field-initializers -I${ROOT} ${EXTRA}
            -fsyntax-only ${source}
    RESULT_VARIABLE result
    ERROR_VARIABLE errors)
  if(NOT result EQUAL 0)
    message("${source} does not build with ${COMPILER}:\n${errors}")
    set(failed 1)
  endif()
endforeach()
if(failed)
  message(FATAL_ERROR "Some files use what ${COMPILER} or its standard library lacks.")
endif()
list(LENGTH sources count)
message("${count} files build with ${COMPILER}.")
