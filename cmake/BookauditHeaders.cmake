# bookaudit_headers(TARGET [BASE DIR] [PUBLIC HEADER...] [PRIVATE HEADER...])
#   Gives TARGET an include folder of its own, holding links to the headers it names (paths as
#   the sources include them, "room/name.h", under DIR, src/ by default). A library then sees
#   only its own headers and those of the libraries it links: a header of another room that
#   is included without linking its library fails to compile. PRIVATE headers are seen by the
#   target's own sources only.
function(bookaudit_headers target)
  cmake_parse_arguments(H "" "BASE" "PUBLIC;PRIVATE" ${ARGN})
  if(NOT H_BASE)
    set(H_BASE ${CMAKE_SOURCE_DIR}/src)
  endif()
  foreach(scope PUBLIC PRIVATE)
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
    if(H_${scope})
      target_include_directories(${target} ${scope} ${root})
    endif()
  endforeach()
  # The library's own sources reach its public headers too.
  if(H_PUBLIC)
    target_include_directories(${target} PRIVATE ${CMAKE_BINARY_DIR}/include/${target}/public)
  endif()
endfunction()
