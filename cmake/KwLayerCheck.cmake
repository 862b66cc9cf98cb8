cmake_minimum_required(VERSION 3.25)
# Run by the test layers.UpwardIncludeFails (cmake -P) with LAYERS set to the
# file that tests/CMakeLists.txt generates: for each layer, bottom up, the
# target, one of its headers and the include folders and definitions its own
# sources compile with. Each layer must preprocess its own header and must not
# find the header of any layer above it.
include(${LAYERS})

set(probe_dir ${WORK}/probes)
file(REMOVE_RECURSE ${probe_dir})
file(MAKE_DIRECTORY ${probe_dir})

# Preprocesses a file holding `#include "HEADER"` with the flags TARGET's own
# sources get; sets RESULT and OUTPUT in the caller.
function(kw_probe target header)
  string(MAKE_C_IDENTIFIER "${target}-${header}" id)
  set(src ${probe_dir}/${id}.cpp)
  file(WRITE ${src} "#include \"${header}\"\n")
  set(flags ${KW_CXX_FLAGS})
  set(dirs ${KW_INCLUDES_${target}})
  list(REMOVE_DUPLICATES dirs)
  foreach(dir ${dirs})
    if(NOT dir IN_LIST KW_IMPLICIT_INCLUDES)
      list(APPEND flags -I${dir})
    endif()
  endforeach()
  foreach(def ${KW_DEFINES_${target}})
    list(APPEND flags -D${def})
  endforeach()
  execute_process(COMMAND ${KW_CXX} ${flags} -E -o ${probe_dir}/${id}.i ${src}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  set(RESULT ${rc} PARENT_SCOPE)
  set(OUTPUT "${out}" PARENT_SCOPE)
endfunction()

set(faults "")
list(LENGTH KW_LAYERS count)
math(EXPR last "${count} - 1")
foreach(i RANGE ${last})
  list(GET KW_LAYERS ${i} target)
  set(own ${KW_HEADER_${target}})
  if(NOT DEFINED KW_INCLUDES_${target})
    continue() # a header-only layer compiles nothing of its own
  endif()
  # Without this the failures below could come from flags that find nothing.
  kw_probe(${target} ${own})
  if(NOT RESULT EQUAL 0)
    string(APPEND faults "${target} cannot preprocess its own header ${own}:\n${OUTPUT}\n")
    continue()
  endif()
  math(EXPR first_above "${i} + 1")
  if(first_above GREATER last)
    continue()
  endif()
  foreach(j RANGE ${first_above} ${last})
    list(GET KW_LAYERS ${j} upper)
    set(header ${KW_HEADER_${upper}})
    kw_probe(${target} ${header})
    if(RESULT EQUAL 0)
      string(APPEND faults "${target} includes ${header} of ${upper}, a layer above it\n")
    elseif(NOT OUTPUT MATCHES "${header}")
      string(APPEND faults "${target} including ${header} failed for another reason than a missing file:\n${OUTPUT}\n")
    else()
      message(STATUS "${target}: ${header} not found, as it must be")
    endif()
  endforeach()
endforeach()

if(faults)
  message(FATAL_ERROR "${faults}")
endif()
