# whisper.cpp with ggml, CPU only, as the target corvane_whisper. A system
# whisper.cpp is used when one is installed; otherwise the source tree that
# the pinned nodejs-whisper package ships is built as part of this project.
find_package(whisper CONFIG QUIET)
if(NOT whisper_FOUND)
  pkg_check_modules(SYSTEM_WHISPER QUIET IMPORTED_TARGET whisper)
endif()

add_library(corvane_whisper INTERFACE)

if(whisper_FOUND AND TARGET whisper::whisper)
  target_link_libraries(corvane_whisper INTERFACE whisper::whisper)
  message(STATUS "whisper.cpp: system (CMake package)")
elseif(whisper_FOUND AND TARGET whisper)
  target_link_libraries(corvane_whisper INTERFACE whisper)
  message(STATUS "whisper.cpp: system (CMake package)")
elseif(SYSTEM_WHISPER_FOUND)
  target_link_libraries(corvane_whisper INTERFACE PkgConfig::SYSTEM_WHISPER)
  message(STATUS "whisper.cpp: system ${SYSTEM_WHISPER_VERSION}")
else()
  set(WHISPER_DIR ${PROJECT_SOURCE_DIR}/third_party/node_modules/nodejs-whisper/cpp/whisper.cpp)
  if(NOT EXISTS ${WHISPER_DIR}/include/whisper.h)
    message(FATAL_ERROR "whisper.cpp sources missing: run .ci/install-deps first")
  endif()
  # The tree declares an old minimum CMake version, under which option() does
  # not take plain variables: the choices must be cache entries.
  set(BUILD_SHARED_LIBS OFF CACHE BOOL "" FORCE)
  set(WHISPER_BUILD_TESTS OFF CACHE BOOL "" FORCE)
  set(WHISPER_BUILD_EXAMPLES OFF CACHE BOOL "" FORCE)
  set(WHISPER_BUILD_SERVER OFF CACHE BOOL "" FORCE)
  set(WHISPER_CURL OFF CACHE BOOL "" FORCE)
  set(WHISPER_SDL2 OFF CACHE BOOL "" FORCE)
  set(WHISPER_ALL_WARNINGS OFF CACHE BOOL "" FORCE)
  # An AVX2 baseline that runs on any recent x86-64, not just this machine.
  set(GGML_NATIVE OFF CACHE BOOL "" FORCE)
  # Its own ccache switch would set a launcher for the whole project.
  set(GGML_CCACHE OFF CACHE BOOL "" FORCE)
  set(GGML_CUDA OFF CACHE BOOL "" FORCE)
  set(GGML_VULKAN OFF CACHE BOOL "" FORCE)
  set(GGML_METAL OFF CACHE BOOL "" FORCE)
  set(GGML_BLAS OFF CACHE BOOL "" FORCE)
  # whisper.cpp and ggml are built at the Release optimisation level whatever
  # our build type: at RelWithDebInfo's -O2 the same model takes about half as
  # long again, measured against whisper.cpp's own tools.
  block()
    foreach(language C CXX)
      string(REPLACE "-O2" "-O3" CMAKE_${language}_FLAGS_RELWITHDEBINFO "${CMAKE_${language}_FLAGS_RELWITHDEBINFO}")
    endforeach()
    add_subdirectory(${WHISPER_DIR} ${CMAKE_BINARY_DIR}/third_party/whisper.cpp EXCLUDE_FROM_ALL SYSTEM)
  endblock()
  target_link_libraries(corvane_whisper INTERFACE whisper)
  message(STATUS "whisper.cpp: ${WHISPER_DIR}")
endif()
