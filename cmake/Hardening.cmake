# The hardening Debian builds its packages with, as dpkg-buildflags gives it with every feature
# asked for (DEB_BUILD_MAINT_OPTIONS=hardening=+all): fortified functions, stack protector,
# format checks, read-only relocations bound at start (relro, bind-now). Only the hardening
# flags are taken; the build type keeps choosing optimisation and debug information. Left out
# of the sanitizer and fuzz builds and of unoptimised ones, where fortification cannot work.
option(QUELMO_HARDENING "Build with the distribution's hardening flags (dpkg-buildflags)" ON)
find_program(DPKG_BUILDFLAGS dpkg-buildflags)
if(NOT QUELMO_HARDENING OR QUELMO_SANITIZE OR QUELMO_FUZZ OR CMAKE_BUILD_TYPE STREQUAL "Debug")
  return()
endif()
if(NOT DPKG_BUILDFLAGS)
  message(STATUS "dpkg-buildflags not found: built without the distribution's hardening flags")
  return()
endif()

function(quelmo_buildflags variable out)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
                          ${DPKG_BUILDFLAGS} --get ${variable}
                  OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  separate_arguments(flags UNIX_COMMAND "${flags}")
  set(${out} ${flags} PARENT_SCOPE)
endfunction()

quelmo_buildflags(CPPFLAGS preprocessor)
quelmo_buildflags(CXXFLAGS compiler)
quelmo_buildflags(LDFLAGS linker)
# -g, -O2 and the file prefix map belong to the build type and the package's own build.
list(FILTER compiler INCLUDE REGEX "^-(fstack-|fcf-|Wformat|Werror=format)")
add_compile_options(${preprocessor} ${compiler})
add_link_options(${linker})
message(STATUS "Hardening: ${preprocessor} ${compiler} ${linker}")
