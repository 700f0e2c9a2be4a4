# bookaudit_headers(TARGET [BASE DIR] [PUBLIC HEADER...] [INSIDE HEADER...] [PRIVATE HEADER...])
#   Gives TARGET an include folder of its own, holding links to the headers it names (paths as
#   the sources include them, "room/name.h", under DIR, src/ by default). A library then sees
#   only its own headers and those of the libraries it links: a header of another layer that
#   is included without linking its library fails to compile. PRIVATE headers are seen by the
#   target's own sources only; INSIDE headers by them and by a test, fuzzer or benchmark that
#   asks with bookaudit_inside, never by a library above.
function(bookaudit_headers target)
  cmake_parse_arguments(H "" "BASE" "PUBLIC;INSIDE;PRIVATE" ${ARGN})
  if(NOT H_BASE)
    set(H_BASE ${CMAKE_SOURCE_DIR}/src)
  endif()
  foreach(scope PUBLIC INSIDE PRIVATE)
    string(TOLOWER ${scope} _scope)
    set(root ${CMAKE_BINARY_DIR}/include/${target}/${_scope})
    # Rebuilt at each configure, so a header taken off the list is gone from the folder too.
    file(REMOVE_RECURSE ${root})
    foreach(header IN LISTS H_${scope})
      if(NOT EXISTS ${H_BASE}/${header})
        message(FATAL_ERROR "${target}: no header ${H_BASE}/${header}")
      endif()
      get_filename_component(dir ${root}/${header} DIRECTORY)
      file(MAKE_DIRECTORY ${dir})
      file(CREATE_LINK ${H_BASE}/${header} ${root}/${header} SYMBOLIC)
    endforeach()
  endforeach()
  get_target_property(_type ${target} TYPE)
  if(_type STREQUAL "INTERFACE_LIBRARY")
    # A library of headers alone: they are all it offers, and it has no sources of its own.
    target_include_directories(${target} INTERFACE ${CMAKE_BINARY_DIR}/include/${target}/public)
    return()
  endif()
  if(H_PUBLIC)
    target_include_directories(${target} PUBLIC ${CMAKE_BINARY_DIR}/include/${target}/public)
  endif()
  # The library's own sources reach all three.
  foreach(scope public inside private)
    if(EXISTS ${CMAKE_BINARY_DIR}/include/${target}/${scope})
      target_include_directories(${target} PRIVATE ${CMAKE_BINARY_DIR}/include/${target}/${scope})
    endif()
  endforeach()
endfunction()

# bookaudit_inside(CONSUMER LIBRARY...)
#   Links each LIBRARY into CONSUMER (a test, fuzzer or benchmark program) and lets it include
#   the library's INSIDE headers too, with the Qt modules those headers hold.
function(bookaudit_inside consumer)
  foreach(lib IN LISTS ARGN)
    target_include_directories(${consumer} PRIVATE ${CMAKE_BINARY_DIR}/include/${lib}/inside)
    target_link_libraries(${consumer} PRIVATE ${lib} Qt6::Gui)
  endforeach()
endfunction()
