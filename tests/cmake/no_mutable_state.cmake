# No mutable state of the program lives at file scope or in a function-local static: it belongs
# to the desk (src/desk/desk.h) or to an object the desk owns. Constants are fine. Run as a test:
#   cmake -DSOURCE_DIR=<repository> -P no_mutable_state.cmake
# A line is a finding when it declares a variable (no "(" before its "=", ";" or "{") that is
# either marked static without const, or stands at column 0 (file scope; class members and
# locals are indented) without const. The exceptions are named here, each for its reason.
cmake_minimum_required(VERSION 3.20)
# Qt keeps argc and argv for the life of its one application per process, and the application
# and its translator live as long: made once by startApplication, never freed.
set(_allowed
  "toolkit/toolkit_window.cpp:argc"
  "toolkit/toolkit_window.cpp:name"
  "toolkit/toolkit_window.cpp:argv"
  "toolkit/toolkit_window.cpp:app"
  "toolkit/toolkit_window.cpp:qt"
  # A signal handler gets no argument to find a window by: the pipe from the handler of
  # SIGTERM and SIGHUP to the window's thread is the process's, made once (Window::
  # setEndSignalAction).
  "toolkit/toolkit_window.cpp:endSignalPipe")
set(_skip "^(const|constexpr|static const|static constexpr|static inline constexpr|inline constexpr|using|typedef|struct|class|enum|namespace|template|return|friend|extern \"C\"|public|private|protected)[ :<]")
file(GLOB_RECURSE _sources RELATIVE ${SOURCE_DIR}/src ${SOURCE_DIR}/src/*.cpp ${SOURCE_DIR}/src/*.h)
set(_found "")
foreach(_file IN LISTS _sources)
  file(STRINGS ${SOURCE_DIR}/src/${_file} _lines)
  set(_in_raw FALSE)
  foreach(_line IN LISTS _lines)
    # The lines of a raw string literal (a style sheet) are text, not declarations.
    if(_in_raw)
      if(_line MATCHES "\\)\"")
        set(_in_raw FALSE)
      endif()
      continue()
    endif()
    if(_line MATCHES "R\"[^(]*\\(" AND NOT _line MATCHES "R\"[^(]*\\(.*\\)\"")
      set(_in_raw TRUE)
    endif()
    string(REGEX REPLACE "//.*" "" _code "${_line}")
    set(_candidate "")
    if(_code MATCHES "^[ \t]*static[ \t]" AND NOT _code MATCHES "^[ \t]*static[ \t]+(const|constexpr|inline constexpr)[ \t]")
      set(_candidate "${_code}")
    elseif(_code MATCHES "^[A-Za-z_]" AND NOT _code MATCHES "${_skip}" AND _code MATCHES "[=;{]")
      set(_candidate "${_code}")
    endif()
    if(_candidate STREQUAL "")
      continue()
    endif()
    string(REGEX MATCH "^[^=;{]*" _head "${_candidate}")
    # Template arguments may hold a function type (std::function<void()>): they go first.
    foreach(_pass RANGE 3)
      string(REGEX REPLACE "<[^<>]*>" "" _head "${_head}")
    endforeach()
    if(_head MATCHES "^[A-Za-z_][A-Za-z0-9_: \t]*[ \t]*[(][*]([A-Za-z_][A-Za-z0-9_]*)[)][ \t]*[(][^)]*[)][ \t]*$")
      set(_name "${CMAKE_MATCH_1}")  # a pointer to a function
    elseif(_head MATCHES "[(]" OR NOT _head MATCHES "[A-Za-z_][A-Za-z0-9_:,*& \t]*[ \t*&]([A-Za-z_][A-Za-z0-9_]*)(\\[[^]]*\\])?[ \t]*$")
      continue()
    else()
      set(_name "${CMAKE_MATCH_1}")
    endif()
    if("${_file}:${_name}" IN_LIST _allowed)
      continue()
    endif()
    string(STRIP "${_line}" _shown)
    string(REPLACE ";" "" _shown "${_shown}")
    list(APPEND _found "src/${_file}: ${_shown}")
  endforeach()
endforeach()
if(_found)
  list(JOIN _found "\n  " _report)
  message(FATAL_ERROR "mutable state outside the desk:\n  ${_report}")
endif()
message(STATUS "no mutable state at file scope or in a static")
