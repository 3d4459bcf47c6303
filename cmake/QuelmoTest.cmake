# quelmo_expose_folder(target folder): the library's users, and the library itself, find the
# headers of its own folder (#include "display/graphics.h") and of no other: the include path is a
# folder of the build tree holding one link, named as the source folder. An include of a folder
# whose library is not linked fails to build, so the build holds the layering.
function(quelmo_expose_folder target folder)
  string(REPLACE "/" "_" key "${folder}")
  set(root ${CMAKE_BINARY_DIR}/include/${key})
  get_filename_component(parent "${root}/${folder}" DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${folder} ${root}/${folder} SYMBOLIC)
  target_include_directories(${target} PUBLIC ${root})
endfunction()

# quelmo_add_test(NAME name SOURCES ... LIBS ... [PROGRAMS ...] [LABELS ...] [TIMEOUT seconds]):
# one GoogleTest program registered with CTest. Every test has a time limit, so a hang fails with
# its name. Each of PROGRAMS (quelmo, quelmo-render) is built before the test, which finds it
# under its name upper-cased, "-" as "_", and "_BINARY" added (QUELMO_BINARY, QUELMO_RENDER_BINARY).
set(QUELMO_TEST_TIMEOUT 120 CACHE STRING "Seconds each test may take before it fails")

function(quelmo_add_test)
  if(NOT QUELMO_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS;PROGRAMS" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT ${QUELMO_TEST_TIMEOUT})
  endif()
  add_executable(${T_NAME} ${T_SOURCES} ${CMAKE_SOURCE_DIR}/testing/detached_from_terminal.cpp)
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} quelmo_testing GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${T_NAME} PRIVATE
    QUELMO_SHARED_SAMPLES="${QUELMO_SHARED_SAMPLES}"
    QUELMO_PROJECT_SAMPLES="${QUELMO_PROJECT_SAMPLES}"
    QUELMO_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  foreach(program ${T_PROGRAMS})
    string(TOUPPER "${program}_BINARY" variable)
    string(REPLACE "-" "_" variable "${variable}")
    target_compile_definitions(${T_NAME} PRIVATE ${variable}="$<TARGET_FILE:${program}>")
    add_dependencies(${T_NAME} ${program})
  endforeach()
  set(properties TIMEOUT ${T_TIMEOUT})
  if(T_LABELS)
    list(APPEND properties LABELS "${T_LABELS}")
  endif()
  # Case names only (the printed parameter values hold addresses that change every build).
  gtest_discover_tests(${T_NAME} DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES PROPERTIES ${properties})
endfunction()
