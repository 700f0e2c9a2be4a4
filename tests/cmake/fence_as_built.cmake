# The include fence as the compiler saw it: no file of a layer reaches a header of a layer it
# may not see, nor a header another library keeps to itself, nor Qt unless it is the toolkit,
# however the include is spelled. The fence_* programs show a wrong include by its path does
# not compile; this reads every include the program's files did compile. Run as a test:
#   cmake -DPROGRAM=<build>/tests/cmake/program.cmake -P fence_as_built.cmake
# A file reaches the headers its headers include too, so a layer sees a lower layer's public
# headers and what they reach: the rows below hold for that.
cmake_minimum_required(VERSION 3.20)
include(${CMAKE_CURRENT_LIST_DIR}/includes_as_built.cmake)

# The layers whose public headers each may include, besides its own headers (as the fence_*
# table); "qt" stands for every Qt header.
set(_sees_core "")
set(_sees_toolkit core qt)
set(_sees_desk core toolkit)
set(_sees_browser core toolkit desk)
set(_sees_editor core toolkit desk browser)
set(_sees_team core toolkit desk browser editor)
set(_sees_app core toolkit desk browser editor team)

set(_found "")
foreach(_file IN LISTS files)
  set(_layer ${layer_${_file}})
  if(NOT DEFINED _sees_${_layer})
    message(FATAL_ERROR "${_file}: layer ${_layer} has no row in fence_as_built.cmake")
  endif()
  set(_shown "${_file}")
  if(NOT IS_ABSOLUTE "${_file}")
    set(_shown "src/${_file}")
  endif()
  foreach(_header IN LISTS reads_${_file})
    string(REGEX REPLACE "/.*" "" _owner "${_header}")
    if(_owner STREQUAL _layer)
      continue()
    elseif(NOT _owner IN_LIST _sees_${_layer})
      list(APPEND _found "${_shown} -> src/${_header}: ${_layer} may not include ${_owner}")
    elseif(NOT public_${_header})
      list(APPEND _found "${_shown} -> src/${_header}: ${_owner} keeps it to itself")
    endif()
  endforeach()
  if(qt_${_file} AND NOT "qt" IN_LIST _sees_${_layer})
    list(APPEND _found "${_shown} -> ${qt_${_file}}: ${_layer} may not include Qt")
  endif()
endforeach()
if(_found)
  list(JOIN _found "\n  " _report)
  message(FATAL_ERROR "includes across the fence:\n  ${_report}")
endif()
list(LENGTH files _count)
message(STATUS "${_count} files, every include within the fence")
