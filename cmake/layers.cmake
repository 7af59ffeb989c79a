# Library layers, each built once as an object library.
#
# Sources include project headers by their path from the source root
# ("dsp/mdct.h"). The root itself is never on an internal layer's include path:
# each layer gets a private folder in the build tree holding one link per
# source folder it may use, so including anything else fails to compile.
# Where links cannot be made, the layer falls back to the source root and only
# the layering test (scripts/check_layering.py) enforces the rule.
#
# at3_layer(<name> SOURCES <files...> SEES <folders...> [USES <layers...>])
#   <name>_objects  the object library, compiled once, for the public library
#   <name>          a static library of the same objects, for tests and tools
#                   (their include path is the whole source root)
# A folder listed in SEES as "at3dec=include/at3dec" links under another name.

function(at3_include_view target)
  set(view "${PROJECT_BINARY_DIR}/include_views/${target}")
  file(MAKE_DIRECTORY "${view}")
  foreach(entry IN LISTS ARGN)
    if(entry MATCHES "^([^=]+)=(.+)$")
      set(link_name "${CMAKE_MATCH_1}")
      set(folder "${CMAKE_MATCH_2}")
    else()
      set(link_name "${entry}")
      set(folder "${entry}")
    endif()
    file(CREATE_LINK "${PROJECT_SOURCE_DIR}/${folder}" "${view}/${link_name}" RESULT failed SYMBOLIC)
    if(failed)
      message(STATUS "${target}: no links here (${failed}); its includes are checked only by the layering test")
      target_include_directories(${target} PRIVATE "${PROJECT_SOURCE_DIR}" "${PROJECT_SOURCE_DIR}/include")
      return()
    endif()
  endforeach()
  target_include_directories(${target} PRIVATE "${view}")
endfunction()

function(at3_layer name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;SEES;USES")
  add_library(${name}_objects OBJECT ${arg_SOURCES})
  at3_include_view(${name}_objects ${arg_SEES})

  add_library(${name} STATIC $<TARGET_OBJECTS:${name}_objects>)
  set_target_properties(${name} PROPERTIES LINKER_LANGUAGE CXX)
  target_include_directories(${name} INTERFACE "${PROJECT_SOURCE_DIR}")
  target_link_libraries(${name} INTERFACE ${arg_USES})
endfunction()
