# cmake -DNM=... -DDLLTOOL=... -DIMPORT_LIBRARY=... -DOUTPUT=... -P make_delay_import.cmake
# Makes a delay-import library from a MinGW import library: linked before the
# import library, it has the DLL mapped at the first call into it rather than
# when the program starts. GNU ld has no -delayload, so dlltool builds it from
# a module definition listing the import library's functions.
cmake_minimum_required(VERSION 3.25)
execute_process(
  COMMAND ${DLLTOOL} --identify ${IMPORT_LIBRARY}
  OUTPUT_VARIABLE dll OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${NM} -g ${IMPORT_LIBRARY} OUTPUT_VARIABLE symbols COMMAND_ERROR_IS_FATAL ANY)

# A function has a thunk (T name) beside its address slot (I __imp_name); a
# data export has the slot only, and a delayed slot would hold a thunk's
# address instead of the data's.
string(REGEX MATCHALL "[^\n]+" lines "${symbols}")
set(thunks)
set(slots)
foreach(line IN LISTS lines)
  if(line MATCHES " T ([A-Za-z_][A-Za-z0-9_]*)$")
    list(APPEND thunks ${CMAKE_MATCH_1})
  elseif(line MATCHES " I __imp_([A-Za-z_][A-Za-z0-9_]*)$")
    list(APPEND slots ${CMAKE_MATCH_1})
  endif()
endforeach()
set(exports)
foreach(name IN LISTS slots)
  if(name IN_LIST thunks)
    list(APPEND exports ${name})
  endif()
endforeach()
list(REMOVE_DUPLICATES exports)
list(SORT exports)
if(NOT exports)
  message(FATAL_ERROR "${IMPORT_LIBRARY}: no functions to delay-load")
endif()

get_filename_component(dir ${OUTPUT} DIRECTORY)
get_filename_component(stem ${OUTPUT} NAME_WE)
list(JOIN exports "\n" body)
file(WRITE ${dir}/${stem}.def "LIBRARY ${dll}\nEXPORTS\n${body}\n")
execute_process(
  COMMAND ${DLLTOOL} --input-def ${dir}/${stem}.def --output-delaylib ${OUTPUT} --temp-prefix ${stem}
  WORKING_DIRECTORY ${dir} COMMAND_ERROR_IS_FATAL ANY)
