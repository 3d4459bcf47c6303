# quelmo_add_test(NAME name SOURCES ... LIBS ...): one GoogleTest program registered with CTest.
function(quelmo_add_test)
  if(NOT QUELMO_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} quelmo_testing GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${T_NAME} PRIVATE
    QUELMO_SHARED_SAMPLES="${QUELMO_SHARED_SAMPLES}"
    QUELMO_PROJECT_SAMPLES="${QUELMO_PROJECT_SAMPLES}"
    QUELMO_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  gtest_discover_tests(${T_NAME} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS "${T_LABELS}")
endfunction()
