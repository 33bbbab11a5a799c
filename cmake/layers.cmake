# The portable layers: one static library per folder under src/, each linking
# only the layers below it and no system library. tools/check-layers.sh, run
# by the tests, checks the same order on their includes, and the symbols
# their archives call.

# A portable layer of `sources`, linking the layers (and vendored libraries)
# after PUBLIC and PRIVATE.
function(corvane_portable_layer target)
  cmake_parse_arguments(LAYER "" "" "SOURCES;PUBLIC;PRIVATE" ${ARGN})
  add_library(${target} STATIC ${LAYER_SOURCES})
  target_link_libraries(${target} PUBLIC ${LAYER_PUBLIC} PRIVATE ${LAYER_PRIVATE})
  corvane_own_code(${target})
  corvane_add_portable_target(${target})
endfunction()

function(corvane_add_portable_target target)
  set_property(GLOBAL APPEND PROPERTY CORVANE_PORTABLE_TARGETS ${target})
endfunction()

# Configuring fails when a portable layer is given a system library, by
# target, name or path, or the Linux side or the shell.
function(corvane_check_portable_links)
  set(forbidden "gtk|gdk|webkit|soup|pulse|curl|secret|glib|gio|x11|xcb|xtst|corvane_os_linux|corvane_shell_gtk")
  foreach(target ${ARGN})
    get_target_property(libraries ${target} LINK_LIBRARIES)
    get_target_property(interface ${target} INTERFACE_LINK_LIBRARIES)
    foreach(library IN LISTS libraries interface)
      string(TOLOWER "${library}" name)
      if(name MATCHES "${forbidden}")
        message(FATAL_ERROR "${target} must not link ${library}: it belongs to the platform layer")
      endif()
    endforeach()
  endforeach()
endfunction()
