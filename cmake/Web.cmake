# The web player: the player's libraries compiled with Emscripten, the web host and the page's
# files in ${CMAKE_BINARY_DIR}/site, ready for any static web server, with the PNG and GIF writers
# of render/ for saving (the GIF encoder and, with no zlib here, the project's own deflate). SDL and the tests (with the libpng and
# giflib that read pictures back) are desktop matters and are not looked for.

# The program stops by throwing (Halt); Emscripten leaves exceptions off unless asked.
add_compile_options(-fexceptions)
add_link_options(-fexceptions)

include(cmake/QuelmoTest.cmake)  # quelmo_add_test is called below but adds nothing here
set(QUELMO_TESTS OFF)

add_subdirectory(runtime)
add_subdirectory(display)
add_subdirectory(hosts)
add_subdirectory(flic)
add_subdirectory(backdrop)
add_subdirectory(play)
add_subdirectory(app)
add_subdirectory(render)
add_subdirectory(web)

# The browser tests (node's test runner driving headless Chromium); they compare the page with the
# default build's programs, so that build comes first.
enable_testing()
add_test(NAME browser_tests COMMAND node --test tests/ WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}/web)
set_tests_properties(browser_tests PROPERTIES TIMEOUT 900)
