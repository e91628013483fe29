# Test helpers every product's CMakeLists may call; they do nothing when tests are off.

# vyk_add_host_test(<Name> SOURCES ...): a host-level test program that loads <Name>'s built bundle.
# The tests of a suite whose name ends in "Alone" run while no other test runs: they type into the
# plug-in's own windows, which needs the window system's keyboard focus, and any other test's
# window may take that focus at any moment.
function(vyk_add_host_test name)
    if(NOT VYK_BUILD_TESTS)
        return()
    endif()
    cmake_parse_arguments(ARG "" "" "SOURCES" ${ARGN})
    string(TOLOWER "${name}" lower)
    set(target ${lower}_host_tests)
    add_executable(${target} ${ARG_SOURCES})
    target_link_libraries(${target} PRIVATE vyk_host_harness vyk_warnings)
    target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/tests/common)
    vyk_bundle_path(bundle ${name})
    target_compile_definitions(${target} PRIVATE VYK_BUNDLE_PATH="${bundle}")
    add_dependencies(${target} ${name}_VST3)
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 TEST_FILTER "-*Alone.*"
                         PROPERTIES LABELS host TIMEOUT 900 ${VYK_SANITIZER_TEST_PROPERTIES})
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 TEST_FILTER "*Alone.*" TEST_LIST ${target}_alone
                         PROPERTIES LABELS host TIMEOUT 900 RUN_SERIAL TRUE ${VYK_SANITIZER_TEST_PROPERTIES})
endfunction()

# vyk_add_unit_test(<target> SOURCES ... LIBS ...): an in-process test program.
function(vyk_add_unit_test target)
    if(NOT VYK_BUILD_TESTS)
        return()
    endif()
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${target} ${ARG_SOURCES})
    target_link_libraries(${target} PRIVATE vyk_test_main ${ARG_LIBS} vyk_warnings GTest::gmock)
    target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/tests/common)
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS unit TIMEOUT 900 ${VYK_SANITIZER_TEST_PROPERTIES})
endfunction()
