# Writes the stand-in of the MEX host for linking the Windows plug-ins:
# OUT/mexhost.def lists every mx and mex function that the objects named in
# the file OBJECT_LIST import, OUT/mexhost.c defines each of them as a
# function that aborts.
file(STRINGS ${OBJECT_LIST} OBJECTS)
set(_names "")
foreach(object IN LISTS OBJECTS)
  execute_process(COMMAND ${NM} -u ${object} OUTPUT_VARIABLE _undefined RESULT_VARIABLE _rc)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "${NM} -u ${object} failed")
  endif()
  # Called directly or through the import table (__imp_), as declared.
  string(REGEX MATCHALL "U (__imp_)?mx[A-Z][A-Za-z0-9_]*|U (__imp_)?mex[A-Z][A-Za-z0-9_]*"
         _imports "${_undefined}")
  list(APPEND _names ${_imports})
endforeach()
list(TRANSFORM _names REPLACE "^U (__imp_)?" "")
list(REMOVE_DUPLICATES _names)
list(SORT _names)

set(_def "LIBRARY mexhost.dll\nEXPORTS\n")
set(_c "/* Generated: the MEX functions the plug-ins import; none is meant to run. */\n#include <stdlib.h>\n")
foreach(name IN LISTS _names)
  string(APPEND _def "  ${name}\n")
  string(APPEND _c "void ${name}(void) { abort(); }\n")
endforeach()
file(MAKE_DIRECTORY ${OUT})
file(WRITE ${OUT}/mexhost.def.new "${_def}")
file(WRITE ${OUT}/mexhost.c.new "${_c}")
file(COPY_FILE ${OUT}/mexhost.def.new ${OUT}/mexhost.def ONLY_IF_DIFFERENT)
file(COPY_FILE ${OUT}/mexhost.c.new ${OUT}/mexhost.c ONLY_IF_DIFFERENT)
