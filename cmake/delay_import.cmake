# kelvra_delay_import_libraries(<out-var> <library>...): delay-import
# libraries for the named Windows import libraries, made at build time in the
# build tree; <out-var> gets their paths, to link before the import libraries.
function(kelvra_delay_import_libraries out_var)
  set(script ${PROJECT_SOURCE_DIR}/cmake/make_delay_import.cmake)
  set(libraries)
  foreach(name IN LISTS ARGN)
    find_library(KELVRA_IMPORT_LIBRARY_${name} ${name} REQUIRED)
    set(output ${PROJECT_BINARY_DIR}/delay-import/libdelay_${name}.a)
    add_custom_command(
      OUTPUT ${output}
      COMMAND ${CMAKE_COMMAND} -DNM=${CMAKE_NM} -DDLLTOOL=${CMAKE_DLLTOOL}
              -DIMPORT_LIBRARY=${KELVRA_IMPORT_LIBRARY_${name}} -DOUTPUT=${output} -P ${script}
      DEPENDS ${KELVRA_IMPORT_LIBRARY_${name}} ${script}
      COMMENT "Making the delay-import library for ${name}"
      VERBATIM)
    list(APPEND libraries ${output})
  endforeach()
  # Linking a file does not give its custom command a rule; a target that
  # depends on the outputs does.
  add_custom_target(kelvra_delay_imports DEPENDS ${libraries})
  set(${out_var} ${libraries} PARENT_SCOPE)
endfunction()
