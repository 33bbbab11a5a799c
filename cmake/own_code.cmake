# Compiler settings for the project's own targets, never for vendored code:
# every warning we can keep clean (errors when CORVANE_WERROR is on, as in
# CI).
option(CORVANE_WERROR "Treat warnings in the project's own code as errors" OFF)
# tools/test.sh turns it on through the environment, so tools/build.sh stays
# the one place that configures build/.
if(DEFINED ENV{CORVANE_WERROR})
  set(CORVANE_WERROR $ENV{CORVANE_WERROR} CACHE BOOL "" FORCE)
endif()

set(CORVANE_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-missing-field-initializers)
if(CORVANE_WERROR)
  list(APPEND CORVANE_WARNINGS -Werror)
endif()

function(corvane_own_code target)
  target_compile_options(${target} PRIVATE
    $<$<COMPILE_LANGUAGE:CXX>:${CORVANE_WARNINGS}>)
endfunction()
