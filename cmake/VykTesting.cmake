# Test helpers every product's CMakeLists may call; they do nothing when tests are off.

# vyk_add_host_test(<Name> SOURCES ...): a host-level test program that loads <Name>'s built bundle.
function(vyk_add_host_test name)
    if(NOT VYK_BUILD_TESTS)
        return()
    endif()
    cmake_parse_arguments(ARG "" "" "SOURCES" ${ARGN})
    string(TOLOWER "${name}" lower)
    set(target ${lower}_host_tests)
    add_executable(${target} ${ARG_SOURCES})
    target_link_libraries(${target} PRIVATE vyk_host_harness vyk_warnings)
    vyk_bundle_path(bundle ${name})
    target_compile_definitions(${target} PRIVATE VYK_BUNDLE_PATH="${bundle}")
    add_dependencies(${target} ${name}_VST3)
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS host TIMEOUT 900)
endfunction()

# vyk_add_unit_test(<target> SOURCES ... LIBS ...): an in-process test program.
function(vyk_add_unit_test target)
    if(NOT VYK_BUILD_TESTS)
        return()
    endif()
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${target} ${ARG_SOURCES})
    target_link_libraries(${target} PRIVATE vyk_test_main ${ARG_LIBS} vyk_warnings GTest::gmock)
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS unit TIMEOUT 900)
endfunction()
