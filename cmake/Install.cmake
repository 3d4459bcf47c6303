# Installing (cmake --install) and the Debian package (cpack -G DEB).
include(GNUInstallDirs)

# Who answers for the package: its Maintainer field and the changelog's signature.
set(QUELMO_MAINTAINER "The Quelmo developers <quelmo@example.org>"
    CACHE STRING "Maintainer of the Debian package, as \"Name <address>\"")

install(TARGETS quelmo quelmo-render RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Manual pages and the changelog are installed compressed as Debian wants them (gzip -9n: no
# name or time stamp inside, the same bytes on every build); quelmo-render's page is a link to
# the one page that describes both programs.
set(package_files ${CMAKE_BINARY_DIR}/package)
configure_file(${CMAKE_SOURCE_DIR}/packaging/changelog.in ${package_files}/changelog @ONLY)
set(compressed)
foreach(source IN ITEMS ${CMAKE_SOURCE_DIR}/doc/quelmo.1 ${package_files}/changelog)
  get_filename_component(name ${source} NAME)
  add_custom_command(OUTPUT ${package_files}/gz/${name}.gz
                     COMMAND ${CMAKE_COMMAND} -E copy ${source} ${package_files}/gz/${name}
                     COMMAND gzip -9nf ${package_files}/gz/${name}
                     DEPENDS ${source} VERBATIM)
  list(APPEND compressed ${package_files}/gz/${name}.gz)
endforeach()
add_custom_target(quelmo_compressed_docs ALL DEPENDS ${compressed})
file(MAKE_DIRECTORY ${package_files}/gz)
file(CREATE_LINK quelmo.1.gz ${package_files}/gz/quelmo-render.1.gz SYMBOLIC)
install(FILES ${package_files}/gz/quelmo.1.gz ${package_files}/gz/quelmo-render.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${package_files}/gz/changelog.gz ${CMAKE_SOURCE_DIR}/packaging/copyright
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
# File managers: the player is offered for FLIC files, which the media type makes known by
# name and by content.
install(FILES ${CMAKE_SOURCE_DIR}/packaging/quelmo.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/quelmo-mime.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages RENAME quelmo.xml)
install(FILES ${CMAKE_SOURCE_DIR}/samples/quelmo.flc DESTINATION ${CMAKE_INSTALL_DATADIR}/quelmo)
if(EXISTS ${CMAKE_SOURCE_DIR}/samples/quelmo.fli)
  install(FILES ${CMAKE_SOURCE_DIR}/samples/quelmo.fli DESTINATION ${CMAKE_INSTALL_DATADIR}/quelmo)
endif()

set(CPACK_PACKAGE_NAME quelmo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "FLIC animation player with special effects")
# Lines of at most 80 characters, as the control file wants them.
set(CPACK_PACKAGE_DESCRIPTION
    "Quelmo plays FLIC animations (FLI and FLC files of 256 colours, any size
from 1 x 1 to 4096 x 4096), the format of old games and paint programs, in an
endless loop, with visual effects and live keys for speed, pause, full screen
and quit.
quelmo-render writes what the player shows as PNG pictures or as an animated
GIF; with --decoded it converts a file's own frames (PNG frames, a GIF, a
sprite sheet, the palette for GIMP), with --info it tells what each file
holds, and with --encode it writes small FLICs from PNG pictures, GIFs or
other FLICs.")
set(CPACK_PACKAGE_CONTACT "${QUELMO_MAINTAINER}")
set(CPACK_STRIP_FILES ON)
set(CPACK_QUELMO_STRIP "${CMAKE_STRIP}")
set(CPACK_PRE_BUILD_SCRIPTS "${CMAKE_SOURCE_DIR}/cmake/PackageStrip.cmake")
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
  # The README's picture and manual page as seen from the source tree.
  add_test(NAME doc_files COMMAND bash ${CMAKE_SOURCE_DIR}/tools/tests/doc_test.sh ${CMAKE_SOURCE_DIR})
  set_tests_properties(doc_files PROPERTIES TIMEOUT 60 SKIP_RETURN_CODE 77)
  # The scripts' quiet running and their reasons for skipped tests, on a small ctest project.
  add_test(NAME scripts_quiet
           COMMAND bash ${CMAKE_SOURCE_DIR}/tools/tests/scripts_test.sh ${CMAKE_SOURCE_DIR})
  set_tests_properties(scripts_quiet PROPERTIES TIMEOUT 60)
endif()
