# Compiler settings for the project's own targets, never for vendored code:
# every warning we can keep clean (errors when CORVANE_WERROR is on, as in
# CI) and, when CORVANE_SANITIZE names sanitizers, their instrumentation.
option(CORVANE_WERROR "Treat warnings in the project's own code as errors" OFF)
# tools/test.sh turns it on through the environment, so tools/build.sh stays
# the one place that configures build/.
if(DEFINED ENV{CORVANE_WERROR})
  set(CORVANE_WERROR $ENV{CORVANE_WERROR} CACHE BOOL "" FORCE)
endif()
set(CORVANE_SANITIZE "" CACHE STRING
  "Sanitizers for the project's own code, as for -fsanitize= (e.g. address,undefined or thread)")
# Instrumented code builds three to four times slower at -O2 -g; -O1 keeps the
# tests quick to run and -g1 still gives every report its file and line.
set(CORVANE_SANITIZE_OPTIMIZE "-O1;-g1" CACHE STRING
  "Optimisation and debug-info flags for the project's own code in sanitizer builds")

set(CORVANE_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-missing-field-initializers)
if(CORVANE_WERROR)
  list(APPEND CORVANE_WARNINGS -Werror)
endif()

if(CORVANE_SANITIZE)
  set(CORVANE_SANITIZER_FLAGS ${CORVANE_SANITIZE_OPTIMIZE}
    -fsanitize=${CORVANE_SANITIZE} -fno-omit-frame-pointer)
  if(CORVANE_SANITIZE MATCHES "undefined")
    # A finding fails the test that caused it instead of scrolling past.
    list(APPEND CORVANE_SANITIZER_FLAGS -fno-sanitize-recover=undefined)
  endif()
  # Every executable links the runtime, including those that only link
  # uninstrumented vendored libraries.
  add_link_options(-fsanitize=${CORVANE_SANITIZE})
  # With the instrumentation in, GCC 12 reports moves inside libstdc++'s
  # std::regex (its std::function members) as maybe uninitialized, a known
  # false positive of that release; the plain build keeps the check.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    list(APPEND CORVANE_SANITIZER_FLAGS -Wno-maybe-uninitialized)
  endif()
endif()

function(corvane_own_code target)
  target_compile_options(${target} PRIVATE
    $<$<COMPILE_LANGUAGE:CXX>:${CORVANE_WARNINGS}>
    ${CORVANE_SANITIZER_FLAGS})
endfunction()
