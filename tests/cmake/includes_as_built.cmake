# What the compiler read of the program, included by fence_as_built.cmake and
# rooms_one_way.cmake. A source's includes come from the depfile the build wrote beside its
# object (-MD), a header's from the compiler run on it alone (-M -MG, with every include folder
# of the program so that whatever it names resolves, then judged by its layer). Both are the
# compiler's own search, so an include counts however it is spelled: by its path, bare, or
# relative ("../../toolkit/clock.h"). A depfile lists every header a file reaches, not only the
# ones it names; the guards are written for that (see each).
# Sets:
#   files        every file read: a path under src/ ("core/text/gbk.cpp"), or the full path of
#                a source the build generated (moc's)
#   layer_<F>    the layer of F: its library's folder under src/
#   reads_<F>    the headers of the program F reaches, as paths under src/ (F among them)
#   qt_<F>       the first Qt header F reaches, or nothing
#   public_<H>   TRUE for a header its library offers to the layers above
# PROGRAM is the file tests/cmake/CMakeLists.txt generates: the targets of src/, each with its
# objects and layer, their include folders, the compiler, the source and build folders.
include(${PROGRAM})

function(_escape text out)
  string(REGEX REPLACE "([][.*+?^$(){}|\\\\])" "\\\\\\1" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()
_escape("${source_dir}/src" _src)
_escape("${binary_dir}" _bin)

# The headers a dependency list ("target: file file \ ...") names, as paths under src/: through
# a library's include folder (a link to src/), from the generated settings, or by their own
# path, ".." folded. Sets <out>_first to the file the list is for.
function(_read_deps text out)
  string(REPLACE "\\\n" " " text "${text}")
  string(REGEX REPLACE "^[^:]*:" "" text "${text}")
  string(REGEX MATCHALL "[^ \t\r\n]+" paths "${text}")
  list(GET paths 0 first)
  list(FILTER paths INCLUDE REGEX "^(${_src}/|${_bin}/(include|generated)|.*/qt6/)")
  set(reads "")
  set(qt "")
  foreach(p IN LISTS paths)
    if(p MATCHES "/qt6/")
      if(NOT qt)
        set(qt "${p}")
      endif()
      continue()
    elseif(p MATCHES "^${_bin}/include/[^/]+/[^/]+/(.+)$")
      list(APPEND reads "${CMAKE_MATCH_1}")
    elseif(p MATCHES "^${_bin}/generated[^/]*/(.+)$")
      list(APPEND reads "${CMAKE_MATCH_1}")
    else()
      cmake_path(NORMAL_PATH p)
      if(p MATCHES "^${_src}/(.+)$")
        list(APPEND reads "${CMAKE_MATCH_1}")
      endif()
    endif()
  endforeach()
  list(REMOVE_DUPLICATES reads)
  set(${out} "${reads}" PARENT_SCOPE)
  set(${out}_qt "${qt}" PARENT_SCOPE)
  set(${out}_first "${first}" PARENT_SCOPE)
endfunction()

set(files "")
foreach(_target IN LISTS targets)
  foreach(_object IN LISTS objects_${_target})
    if(NOT EXISTS "${_object}.d")
      message(FATAL_ERROR "no depfile ${_object}.d: build the program first (cmake --build), "
                          "with a generator that keeps the compiler's depfiles (Unix Makefiles)")
    endif()
    file(READ "${_object}.d" _text)
    _read_deps("${_text}" _deps)
    set(_file "${_deps_first}")
    if(_file MATCHES "^${_src}/(.+)$")
      set(_file "${CMAKE_MATCH_1}")
    endif()
    # ba_app and ba_app_package compile the same sources.
    if(NOT _file IN_LIST files)
      list(APPEND files "${_file}")
      set(layer_${_file} ${layer_${_target}})
      set(reads_${_file} "${_deps}")
      set(qt_${_file} "${_deps_qt}")
    endif()
  endforeach()
endforeach()

list(REMOVE_DUPLICATES include_dirs)
list(TRANSFORM include_dirs PREPEND "-I")
file(GLOB_RECURSE _headers RELATIVE ${source_dir}/src ${source_dir}/src/*.h)
foreach(_header IN LISTS _headers)
  execute_process(COMMAND ${cxx} -std=c++17 -x c++ -M -MG ${include_dirs} ${source_dir}/src/${_header}
                  OUTPUT_VARIABLE _text ERROR_VARIABLE _error RESULT_VARIABLE _result)
  if(NOT _result EQUAL 0)
    message(FATAL_ERROR "the compiler could not read src/${_header}:\n${_error}")
  endif()
  _read_deps("${_text}" _deps)
  list(APPEND files "${_header}")
  string(REGEX REPLACE "/.*" "" layer_${_header} "${_header}")
  set(reads_${_header} "${_deps}")
  set(qt_${_header} "${_deps_qt}")
endforeach()

file(GLOB_RECURSE _offered LIST_DIRECTORIES false ${binary_dir}/include/*)
foreach(_link IN LISTS _offered)
  if(_link MATCHES "^${_bin}/include/[^/]+/public/(.+)$")
    set(public_${CMAKE_MATCH_1} TRUE)
  endif()
endforeach()
