# Installing (cmake --install) and the Debian package (cpack -G DEB).
include(GNUInstallDirs)

install(TARGETS quelmo quelmo-render RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_SOURCE_DIR}/doc/quelmo.1 ${CMAKE_SOURCE_DIR}/doc/quelmo-render.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_SOURCE_DIR}/samples/quelmo.flc DESTINATION ${CMAKE_INSTALL_DATADIR}/quelmo)
if(EXISTS ${CMAKE_SOURCE_DIR}/samples/quelmo.fli)
  install(FILES ${CMAKE_SOURCE_DIR}/samples/quelmo.fli DESTINATION ${CMAKE_INSTALL_DATADIR}/quelmo)
endif()

set(CPACK_PACKAGE_NAME quelmo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "FLIC animation player with special effects")
set(CPACK_PACKAGE_DESCRIPTION
    "Quelmo plays FLIC animations (FLI and FLC files, 320 x 200, 256 colours) in an endless loop, \
with visual effects and live keys for speed, pause, full screen and quit. quelmo-render writes \
what the player shows as PNG pictures or as an animated GIF.")
set(CPACK_PACKAGE_CONTACT "Quelmo developers <quelmo@localhost>")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
# Runtime libraries (SDL2, the C++ run time) as dpkg-shlibdeps finds them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)

if(QUELMO_TESTS)
  # Builds the package from this build tree, unpacks it and runs what it installed.
  add_test(NAME package_deb
           COMMAND bash ${CMAKE_SOURCE_DIR}/tools/tests/package_test.sh ${CMAKE_BINARY_DIR})
  set_tests_properties(package_deb PROPERTIES LABELS package TIMEOUT 300 SKIP_RETURN_CODE 77)
  # The manual page renders without a single warning.
  add_test(NAME package_manual_page
           COMMAND bash ${CMAKE_SOURCE_DIR}/tools/tests/package_manual_test.sh
                   ${CMAKE_SOURCE_DIR}/doc/quelmo.1)
  set_tests_properties(package_manual_page PROPERTIES TIMEOUT 60 SKIP_RETURN_CODE 77)
endif()
