# `cpack` in the build folder makes a Debian package of what `cmake --install`
# installs, for /usr. Its dependencies are what dpkg-shlibdeps finds the
# binaries linked against, so they follow the libraries of the build machine.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME corvane)
set(CPACK_PACKAGE_VENDOR "Corvane")
set(CPACK_PACKAGE_CONTACT "Corvane developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Privacy-first meeting recorder with local transcription")
set(CPACK_PACKAGE_DESCRIPTION
    "Records the microphone and the computer's playback, transcribes locally with whisper.cpp\n"
    "and keeps meetings, transcripts and summaries in one local SQLite database.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
