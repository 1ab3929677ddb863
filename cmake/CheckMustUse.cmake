# Proves that a dropped Expected does not build: compiles
# Logic/Tests/MustUse/DroppedResult.cpp with -Werror=unused-result, once as it
# is (must build) and once per way of dropping a result (each must fail, on
# the unused result). Run by ctest:
#   cmake -DCOMPILER=g++ -DSTANDARD=gnu++23 -DROOT=<repo> [-DEXTRA="-flag;-flag"] -P CheckMustUse.cmake
set(source ${ROOT}/Logic/Tests/MustUse/DroppedResult.cpp)
set(flags -std=${STANDARD} -Wall -Wextra -Werror=unused-result -I${ROOT} ${EXTRA} -fsyntax-only)

execute_process(COMMAND ${COMPILER} ${flags} ${source} RESULT_VARIABLE result ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "The file that uses every result does not build with ${COMPILER}:\n${errors}")
endif()

foreach(drop 1 2 3 4)
  execute_process(COMMAND ${COMPILER} ${flags} -DDRAVEL_DROP=${drop} ${source}
                  RESULT_VARIABLE result ERROR_VARIABLE errors)
  if(result EQUAL 0)
    message(FATAL_ERROR "A dropped result (DRAVEL_DROP=${drop}) builds with ${COMPILER}.")
  endif()
  if(NOT errors MATCHES "unused-result")
    message(FATAL_ERROR "DRAVEL_DROP=${drop} fails with ${COMPILER} for another reason:\n${errors}")
  endif()
endforeach()
message("Dropped results do not build with ${COMPILER}.")
