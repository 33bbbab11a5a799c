# The portable layers link no system library: configuring fails when
# corvane_core or corvane_util is given one, by target, name or path.
# (tools/check-layers.sh, run by the tests, checks their includes and the
# symbols they call.)
function(corvane_check_portable_links)
  set(forbidden "gtk|gdk|webkit|soup|pulse|curl|secret|glib|gio|x11|xtst|corvane_platform|corvane_gtk")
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
