# The include graph of the product and its host, checked over the sources.
#
#   cmake -DROOT=<source folder> -P check_includes.cmake
#
# The product's folders depend one way: conduit -> passes -> formats ->
# platform (a folder includes its own headers and those of the folders after
# it); nothing in them includes host/.  Within platform/, the POSIX and Win32
# backends do not include each other.  The host uses the product only
# through its public seam: formats/host_api.h of formats/, and the platform
# headers outside the backends' folders; it never includes conduit/ or
# passes/.  Within the host, the command (host/hotsync/) sits on top: the
# host's libraries (the .pdb files, the virtual handheld, the network link,
# the HotSync log, the handheld access) never include it.  Inside it, the
# command line (the files of host/hotsync/ itself) sits on the network
# session driver (host/hotsync/network_session/), which sits on the home
# (host/hotsync/home/): the driver includes nothing of the command but the
# home, and the home nothing of the command but itself.  Network HotSync
# (host/netsync/) keeps its wire protocol (wire/) below its two ends: the
# wire includes neither end, and the desktop's side (desktop/) and the
# handheld's (device/) never include each other.  Every quoted include that
# breaks a rule is listed; the check fails when there is one.
if(NOT DEFINED ROOT)
  message(FATAL_ERROR "usage: cmake -DROOT=<source folder> -P check_includes.cmake")
endif()

set(layers platform formats passes conduit)
set(violations "")

function(includes_of file out)
  file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  set(found "")
  foreach(line ${lines})
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" target "${line}")
    list(APPEND found "${target}")
  endforeach()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

# The product's layers.
foreach(layer ${layers})
  list(FIND layers ${layer} rank)
  file(GLOB_RECURSE sources ${ROOT}/${layer}/*.h ${ROOT}/${layer}/*.cpp)
  foreach(file ${sources})
    file(RELATIVE_PATH name ${ROOT} ${file})
    includes_of(${file} targets)
    foreach(target ${targets})
      if(NOT target MATCHES "/")
        continue()  # a header beside the file
      endif()
      string(REGEX REPLACE "/.*" "" top "${target}")
      list(FIND layers ${top} targetRank)
      if(targetRank EQUAL -1)
        list(APPEND violations "${name}: includes ${target}, outside the product")
      elseif(targetRank GREATER rank)
        list(APPEND violations "${name}: includes ${target}, a layer above ${layer}/")
      elseif(name MATCHES "^platform/posix/" AND target MATCHES "^platform/win32/")
        list(APPEND violations "${name}: includes ${target}, the other backend")
      elseif(name MATCHES "^platform/win32/" AND target MATCHES "^platform/posix/")
        list(APPEND violations "${name}: includes ${target}, the other backend")
      endif()
    endforeach()
  endforeach()
endforeach()

# The host.
file(GLOB_RECURSE sources ${ROOT}/host/*.h ${ROOT}/host/*.cpp)
foreach(file ${sources})
  file(RELATIVE_PATH name ${ROOT} ${file})
  includes_of(${file} targets)
  foreach(target ${targets})
    if(target MATCHES "^(conduit|passes)/")
      list(APPEND violations "${name}: includes ${target}: the host loads the conduit, it does not build it in")
    elseif(target MATCHES "^formats/" AND NOT target STREQUAL "formats/host_api.h")
      list(APPEND violations "${name}: includes ${target}: the host uses formats/ only through formats/host_api.h")
    elseif(target MATCHES "^platform/(posix|win32)/")
      list(APPEND violations "${name}: includes ${target}, a backend's internals")
    elseif(target MATCHES "^host/hotsync/" AND NOT name MATCHES "^host/hotsync/")
      list(APPEND violations "${name}: includes ${target}: the host's libraries sit below the command")
    elseif(name MATCHES "^host/hotsync/network_session/" AND target MATCHES "^host/hotsync/"
           AND NOT target MATCHES "^host/hotsync/(network_session|home)/")
      list(APPEND violations "${name}: includes ${target}: the network session driver sits below the command line")
    elseif(name MATCHES "^host/hotsync/home/" AND target MATCHES "^host/hotsync/" AND NOT target MATCHES "^host/hotsync/home/")
      list(APPEND violations "${name}: includes ${target}: the home sits below the command line and the network session driver")
    elseif(name MATCHES "^host/netsync/wire/" AND target MATCHES "^host/netsync/(desktop|device)/")
      list(APPEND violations "${name}: includes ${target}: the wire protocol sits below both ends")
    elseif(name MATCHES "^host/netsync/desktop/" AND target MATCHES "^host/netsync/device/")
      list(APPEND violations "${name}: includes ${target}: the desktop's side does not build on the handheld's")
    elseif(name MATCHES "^host/netsync/device/" AND target MATCHES "^host/netsync/desktop/")
      list(APPEND violations "${name}: includes ${target}: the handheld's side does not build on the desktop's")
    endif()
  endforeach()
endforeach()

list(LENGTH violations count)
if(count GREATER 0)
  string(REPLACE ";" "\n  " listed "${violations}")
  message(FATAL_ERROR "${count} include(s) break the include graph:\n  ${listed}")
endif()
message(STATUS "include graph: conduit -> passes -> formats -> platform; host apart")
