# SQLite 3.51+ with FTS5 (contentless_delete needs it). A system SQLite is used
# only when it is new enough; otherwise the amalgamation from better-sqlite3.
pkg_check_modules(SYSTEM_SQLITE IMPORTED_TARGET sqlite3>=3.51)

if(SYSTEM_SQLITE_FOUND)
  add_library(corvane_sqlite INTERFACE)
  target_link_libraries(corvane_sqlite INTERFACE PkgConfig::SYSTEM_SQLITE)
  message(STATUS "SQLite: system ${SYSTEM_SQLITE_VERSION}")
else()
  set(SQLITE_DIR ${PROJECT_SOURCE_DIR}/third_party/node_modules/better-sqlite3/deps/sqlite3)
  if(NOT EXISTS ${SQLITE_DIR}/sqlite3.c)
    message(FATAL_ERROR "SQLite amalgamation missing: run .ci/install-deps first")
  endif()
  add_library(corvane_sqlite STATIC ${SQLITE_DIR}/sqlite3.c)
  # Before the system include directory, which holds Debian's older sqlite3.h.
  target_include_directories(corvane_sqlite SYSTEM BEFORE PUBLIC ${SQLITE_DIR})
  target_compile_definitions(corvane_sqlite
    PUBLIC
      # WebKitGTK loads Debian's libsqlite3 into the same process; our copy
      # must not export its symbols or the two collide.
      "SQLITE_API=__attribute__((visibility(\"hidden\")))"
    PRIVATE
      SQLITE_ENABLE_FTS5
      SQLITE_THREADSAFE=1
      SQLITE_DQS=0
      SQLITE_DEFAULT_FOREIGN_KEYS=0
      SQLITE_OMIT_LOAD_EXTENSION)
  set_target_properties(corvane_sqlite PROPERTIES POSITION_INDEPENDENT_CODE ON)
  target_compile_options(corvane_sqlite PRIVATE -w)
  target_link_libraries(corvane_sqlite PUBLIC Threads::Threads ${CMAKE_DL_LIBS} m)
  message(STATUS "SQLite: amalgamation from better-sqlite3")
endif()
