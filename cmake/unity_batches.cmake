# unity_batches(TARGET [ALONE FOLDER...]): compiles TARGET's sources as a unity build in batches
# of at most eight files of one folder. A file's batch is its place among the folder's *.cpp in
# name order, divided by eight, whichever target compiles it, so a file added to one folder moves
# no other folder's batches. Files in one batch share a translation unit: the names in their
# anonymous namespaces must differ within the folder, also in a file CMake leaves out of the
# batches for compile definitions of its own. Files of the ALONE folders (relative to the
# source tree) and generated sources compile one by one. VEXLAN_UNITY_BUILD=OFF compiles every
# file alone and the top CMakeLists.txt then precompiles no headers either: a check that each
# file includes what it uses.
function(unity_batches target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "ALONE")
  if(NOT VEXLAN_UNITY_BUILD)
    return()
  endif()
  get_target_property(sources ${target} SOURCES)
  foreach(source IN LISTS sources)
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
    cmake_path(IS_PREFIX CMAKE_BINARY_DIR "${source}" generated)
    cmake_path(GET source PARENT_PATH folder)
    cmake_path(RELATIVE_PATH folder BASE_DIRECTORY ${CMAKE_SOURCE_DIR} OUTPUT_VARIABLE name)
    if(generated OR NOT source MATCHES "\\.cpp$" OR name IN_LIST arg_ALONE)
      continue()
    endif()
    file(GLOB neighbours ${folder}/*.cpp)
    list(FIND neighbours ${source} place)
    math(EXPR batch "${place} / 8")
    string(MAKE_C_IDENTIFIER "${name}_${batch}" group)
    set_source_files_properties(${source} TARGET_DIRECTORY ${target} PROPERTIES UNITY_GROUP ${group})
  endforeach()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
endfunction()
