# Fails when a source file includes a header of a layer above its own.
#   cmake -DROOT=<source tree> -P check_layers.cmake
# Layers from the bottom: core, plat, engine, ui, app. A file's top folder is its layer,
# its platform subfolders included (ui/posix is ui, app/win32 is app): there is no exception.
get_filename_component(ROOT "${ROOT}" ABSOLUTE)
set(LAYERS core plat engine ui app)

function(layer_of path out)
  string(REGEX REPLACE "/.*" "" top "${path}")
  list(FIND LAYERS "${top}" rank)
  set(${out} ${rank} PARENT_SCOPE)
endfunction()

set(climbs 0)
foreach(layer ${LAYERS})
  file(GLOB_RECURSE sources RELATIVE ${ROOT} ${ROOT}/${layer}/*.h ${ROOT}/${layer}/*.cpp ${ROOT}/${layer}/*.h.in)
  foreach(source ${sources})
    layer_of("${source}" own)
    file(STRINGS ${ROOT}/${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line ${includes})
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" header "${line}")
      layer_of("${header}" wanted)
      if(wanted GREATER own)
        message("${source} includes ${header}, a layer above its own")
        math(EXPR climbs "${climbs} + 1")
      endif()
    endforeach()
  endforeach()
endforeach()

if(climbs GREATER 0)
  message(FATAL_ERROR "${climbs} include(s) climb a layer")
endif()
