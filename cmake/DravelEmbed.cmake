# dravel_embedded_library(NAME FUNCTION Namespace::Function FILES NAME=PATH...)
# Builds a static library whose one function returns the files' bytes as a
# span of Platform::EmbeddedFiles::EmbeddedFile, in the order given. The
# caller's header declares the function. Paths may be generated files.
function(dravel_embedded_library name)
  cmake_parse_arguments(ARG "" "FUNCTION" "FILES" ${ARGN})
  set(output ${CMAKE_CURRENT_BINARY_DIR}/${name}.cpp)
  set(paths)
  foreach(pair ${ARG_FILES})
    string(FIND "${pair}" "=" at)
    math(EXPR from "${at} + 1")
    string(SUBSTRING "${pair}" ${from} -1 path)
    list(APPEND paths ${path})
  endforeach()
  add_custom_command(OUTPUT ${output}
    COMMAND DravelEmbedFiles ${output} ${ARG_FUNCTION} ${ARG_FILES}
    DEPENDS DravelEmbedFiles ${paths}
    COMMENT "Embedding files into ${name}"
    VERBATIM)
  add_library(${name} STATIC ${output})
  target_link_libraries(${name} PUBLIC DravelPlatform)
endfunction()
