# Include roots: each target sees only the folders it may include.
#
# Sources include headers by their path from the source folder
# ("formats/transfer_file.h", "host/pdb/pdb_reader.h").  No target has the
# source folder itself on its include path.  Instead each library names the
# folders (or headers) it offers, and this builds for it a folder of the
# build tree, include_roots/<target>/<scope>/, holding a symbolic link to
# each under the same relative path; that folder is the target's include
# directory.  A target sees its own folders and, through target_link_libraries,
# those of the libraries below it, and nothing else: a passes/ file that
# includes "conduit/session_driver.h" does not compile, because no folder on
# krv_passes' path holds a conduit/.  tests/include_graph plants such
# includes and checks that the build refuses them.
#
#   krv_include_root(<target> <PUBLIC|PRIVATE|INTERFACE> <path>...)
#
# Each <path> is relative to the source folder and may be a glob
# ("platform/*.h": the headers of platform/ without its backends' folders).
# A header added to a globbed folder is picked up when the build next runs
# (the glob is one of the configure's dependencies).
function(krv_include_root target scope)
  string(TOLOWER ${scope} scopeName)
  set(root ${CMAKE_BINARY_DIR}/include_roots/${target}/${scopeName})
  foreach(pattern ${ARGN})
    file(GLOB paths LIST_DIRECTORIES true CONFIGURE_DEPENDS RELATIVE ${CMAKE_SOURCE_DIR}
         ${CMAKE_SOURCE_DIR}/${pattern})
    if(NOT paths)
      message(FATAL_ERROR "krv_include_root(${target}): nothing in the source folder matches ${pattern}")
    endif()
    foreach(path ${paths})
      get_filename_component(parent ${root}/${path} DIRECTORY)
      file(MAKE_DIRECTORY ${parent})
      if(NOT IS_SYMLINK ${root}/${path})
        file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${path} ${root}/${path} SYMBOLIC)
      endif()
    endforeach()
  endforeach()
  target_include_directories(${target} ${scope} ${root})
endfunction()

