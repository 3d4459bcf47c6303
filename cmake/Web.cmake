# The web player: the player's libraries compiled with Emscripten, the web host and the page's
# files in ${CMAKE_BINARY_DIR}/site, ready for any static web server, with the PNG and GIF writers
# of render/ for saving (the GIF encoder and, with no zlib here, the project's own deflate). SDL and the tests (with the libpng and
# giflib that read pictures back) are desktop matters and are not looked for.

# The program stops by throwing (Halt); Emscripten leaves exceptions off unless asked.
add_compile_options(-fexceptions)
add_link_options(-fexceptions)
# WebAssembly's vector instructions (the SSE2 code paths, translated) and its bulk memory copies
# (memcpy and memset as single instructions rather than calls out to JavaScript): a sixth less of
# the page's script time a picture. Every current browser has both (Chrome 91, Firefox 89,
# Safari 16.4).
add_compile_options(-msimd128 -msse2 -mbulk-memory)
add_link_options(-msimd128 -mbulk-memory)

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
