# No mutable state of the program lives at file scope or in a static (a function's, a class's):
# it belongs to the desk (src/desk/desk.h) or to an object the desk owns. Constants are fine.
# Run as a test, on the built program:
#   cmake -DPROGRAM=<build>/tests/cmake/program.cmake -P no_mutable_state.cmake
# It reads the objects, not the sources, so no spelling escapes it: every object the compiler
# placed in writable memory (.data, .bss and their kin, thread-local ones too; not .rodata, nor
# .data.rel.ro, which the loader makes read-only) is a finding. A constant lands there only
# when it is built at run time (a "static const std::vector" filled on first use); the debug
# information says its type is const, and that passes. The exceptions are named here, each for
# its reason.
cmake_minimum_required(VERSION 3.20)
include(${PROGRAM})

# Qt keeps argc and argv for the life of its one application per process, and the application
# and its translator live as long: made once by startApplication, never freed.
set(_allowed
  "startApplication()::argc"
  "startApplication()::name"
  "startApplication()::argv"
  "startApplication()::app"
  "loadQtChineseTexts()::qt"
  # A signal handler gets no argument to find a window by: the pipe from the handler of
  # SIGTERM and SIGHUP to the window's thread is the process's, made once (Window::
  # setEndSignalAction).
  "toolkit_internal::(anonymous namespace)::endSignalPipe")
# What the toolchain puts there of its own: the flag of a static built on first use (the static
# itself is judged), the exception personality's pointer, the sanitizers' records, the
# fuzzer coverage's tables (__sancov_*, in the decoders of the sanitizer build), and the
# id Qt caches of each type it registers.
set(_toolchain "^(guard variable for |DW\\.ref\\.|__unnamed_[0-9]+$|__sancov_|QtPrivate::QMetaTypeInterfaceWrapper<)")

# Each variable of static storage in readelf's dump of an object's debug information, among
# those named in NAMES: its name, "const" or "mutable" (following typedefs, arrays and
# volatile; a reference is bound once), whether it has a fixed address, its line.
set(_variables [=[
function hex(s) { sub(/^.*<(0x)?/, "", s); sub(/>.*$/, "", s); sub(/^0+/, "", s); return s }
function value(s) { sub(/^[^:]*: /, "", s); if (s ~ /^\(/) sub(/^[^)]*\): /, "", s); return s }
BEGIN { split(NAMES, list, " "); for (i in list) wanted[list[i]] = 1 }
/^ *<[0-9]+><[0-9a-f]+>: Abbrev Number/ {
  off = $1; sub(/^<[0-9]+></, "", off); sub(/>:$/, "", off); sub(/^0+/, "", off)
  tag[off] = $NF; gsub(/[()]/, "", tag[off])
  if (tag[off] == "DW_TAG_variable") variable[off] = 1
  next
}
/ DW_AT_name *:/ { name[off] = value($0); next }
/ DW_AT_type *:/ { type[off] = hex($0); next }
/ DW_AT_(specification|abstract_origin) *:/ { from[off] = hex($0); next }
/ DW_AT_decl_line *:/ { line[off] = value($0); next }
/ DW_AT_location *:.*DW_OP_addr/ { fixed[off] = 1; next }
END {
  for (v in variable) {
    d = v; n = name[d]; t = type[d]; l = line[d]
    for (i = 0; i < 4 && (n == "" || t == "") && (d in from); i++) {
      d = from[d]
      if (n == "") n = name[d]
      if (t == "") t = type[d]
      if (l == "") l = line[d]
    }
    if (!(n in wanted)) continue
    kind = "mutable"
    for (i = 0; i < 32 && t != ""; i++) {
      g = tag[t]
      if (g == "DW_TAG_const_type" || g ~ /reference_type$/) { kind = "const"; break }
      if (g != "DW_TAG_typedef" && g != "DW_TAG_volatile_type" && g != "DW_TAG_array_type" &&
          g != "DW_TAG_atomic_type") break
      t = type[t]
    }
    print n "|" kind "|" ((v in fixed) ? "fixed" : "-") "|" l
  }
}
]=])

set(_objects "")
foreach(_target IN LISTS targets)
  list(APPEND _objects ${objects_${_target}})
endforeach()
set(_symbols ${binary_dir}/tests/cmake/program_symbols.txt)
execute_process(COMMAND ${objdump} -t -C ${_objects} OUTPUT_FILE ${_symbols} RESULT_VARIABLE _result)
if(NOT _result EQUAL 0)
  message(FATAL_ERROR "objdump could not read the program's objects: build it first")
endif()
set(_writable "^(\\.t?bss|\\.t?data|\\.lbss|\\.ldata)(\\..*)?$|^\\*COM\\*$")
file(STRINGS ${_symbols} _lines REGEX "file format| O ")
set(_found "")
set(_candidates "")
foreach(_line IN LISTS _lines)
  if(_line MATCHES "^(.+):[ \t]+file format")
    set(_object "${CMAKE_MATCH_1}")
    continue()
  endif()
  if(NOT _line MATCHES "^[0-9a-f]+ [^\t]* O ([^ \t]+)\t[0-9a-f]+ +(.hidden )?(.+)$")
    continue()
  endif()
  set(_section "${CMAKE_MATCH_1}")
  set(_symbol "${CMAKE_MATCH_3}")
  if(NOT _section MATCHES "${_writable}" OR _section MATCHES "^\\.data\\.rel\\.ro"
     OR _symbol MATCHES "${_toolchain}" OR _symbol IN_LIST _allowed)
    continue()
  endif()
  if(NOT _object IN_LIST _candidates)
    list(APPEND _candidates "${_object}")
    set(_symbols_${_object} "")
  endif()
  list(APPEND _symbols_${_object} "${_symbol}|${_section}")
endforeach()

# Each candidate passes only if the debug information says that every variable of its name in
# its object is const: those with a fixed address, or, as the compiler sometimes records none,
# all of that name.
foreach(_object IN LISTS _candidates)
  set(_names "")
  foreach(_entry IN LISTS _symbols_${_object})
    string(REGEX REPLACE "\\|.*" "" _symbol "${_entry}")
    string(REGEX REPLACE "\\[abi:[^]]*\\]" "" _symbol "${_symbol}")
    string(REGEX REPLACE ".*::" "" _name "${_symbol}")
    list(APPEND _names "${_name}")
  endforeach()
  list(JOIN _names " " _names)
  execute_process(COMMAND ${readelf} --debug-dump=info ${_object}
                  COMMAND ${awk} -v "NAMES=${_names}" "${_variables}"
                  OUTPUT_VARIABLE _dwarf RESULT_VARIABLE _result)
  string(REPLACE "\n" ";" _dwarf "${_dwarf}")
  string(REGEX REPLACE "^.*/CMakeFiles/[^/]+\\.dir/(.*)\\.o$" "src/\\1" _source "${_object}")
  foreach(_entry IN LISTS _symbols_${_object})
    string(REGEX REPLACE "\\|.*" "" _symbol "${_entry}")
    string(REGEX REPLACE ".*\\|" "" _section "${_entry}")
    string(REGEX REPLACE "\\[abi:[^]]*\\]" "" _name "${_symbol}")
    string(REGEX REPLACE ".*::" "" _name "${_name}")
    set(_kinds "")
    set(_line "")
    foreach(_which fixed any)
      foreach(_row IN LISTS _dwarf)
        if(NOT _row MATCHES "^([^|]+)\\|([a-z]+)\\|([a-z-]+)\\|(.*)$" OR NOT CMAKE_MATCH_1 STREQUAL _name)
          continue()
        endif()
        if(_which STREQUAL "any" OR CMAKE_MATCH_3 STREQUAL "fixed")
          list(APPEND _kinds ${CMAKE_MATCH_2})
          set(_line " (line ${CMAKE_MATCH_4})")
        endif()
      endforeach()
      if(_kinds)
        break()
      endif()
    endforeach()
    if(NOT _dwarf)
      set(_line " (no debug information to tell a constant by)")
    endif()
    if(NOT _kinds OR "mutable" IN_LIST _kinds)
      list(APPEND _found "${_source}: ${_symbol}${_line}, in ${_section}")
    endif()
  endforeach()
endforeach()
if(_found)
  list(JOIN _found "\n  " _report)
  message(FATAL_ERROR "mutable state outside the desk:\n  ${_report}")
endif()
message(STATUS "no mutable state at file scope or in a static")
