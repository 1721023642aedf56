# Test programs compile in batches: a generated file includes a few of a
# program's source files, so GoogleTest's and nlohmann-json's headers are
# parsed and their templates instantiated once per batch rather than once per
# file, which is most of what a test file costs to compile. The batch files
# name their members relative to themselves, so they read the same in every
# clone and the compiler cache still hits across clones.
set(KELVRA_UNITY_BATCH 8 CACHE STRING "Test source files per translation unit (0: no batches)")

function(kelvra_unity_build target)
  get_target_property(sources ${target} SOURCES)
  get_target_property(source_dir ${target} SOURCE_DIR)
  list(FILTER sources INCLUDE REGEX "\\.cc$")
  list(LENGTH sources count)
  if(count LESS 2)
    return()
  endif()
  set(batches "")
  math(EXPR last "${count} - 1")
  foreach(first RANGE 0 ${last} ${KELVRA_UNITY_BATCH})
    list(SUBLIST sources ${first} ${KELVRA_UNITY_BATCH} members)
    set(text "")
    foreach(source IN LISTS members)
      cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${source_dir} NORMALIZE)
      file(RELATIVE_PATH relative ${PROJECT_BINARY_DIR}/unity ${source})
      string(APPEND text "#include \"${relative}\"\n")
    endforeach()
    list(LENGTH batches index)
    set(batch ${PROJECT_BINARY_DIR}/unity/${target}_${index}.cc)
    file(CONFIGURE OUTPUT ${batch} CONTENT "${text}" @ONLY)
    list(APPEND batches ${batch})
  endforeach()
  set_property(TARGET ${target} PROPERTY SOURCES ${batches})
endfunction()

# Batches every program and library that the folder `dir` and the folders
# below it define.
function(kelvra_unity_build_all dir)
  if(KELVRA_UNITY_BATCH EQUAL 0)
    return()
  endif()
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE" OR type STREQUAL "STATIC_LIBRARY")
      kelvra_unity_build(${target})
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    kelvra_unity_build_all(${subdir})
  endforeach()
endfunction()
