# vyk_product(<Name> VERSION <x.y.z> CODE <four chars> PROCESSOR <class> [AU]
#             SOURCES <core sources...> [UNIT_TESTS <sources...>] [HOST_TESTS <sources...>])
# Everything one product is made of, from the folder plugins/<name>/ it is called in:
# - <name>_core, a static library of the product's processor, editor and signal processing, which
#   the plug-in, the tests and the benchmark link;
# - the plug-in (the VST3 bundle; on macOS also the Audio Unit where AU is given), added to the
#   target vyk_plugins that builds every product's plug-in;
# - <name>_unit_tests, in-process tests linking the core, and <name>_host_tests, which load the
#   built bundle as a host does (when tests are built);
# - the product's benchmark cases, bench/*.cpp, compiled against its core into vyk_bench (when
#   benchmarks are built and the product is among VYK_BENCH_PRODUCTS).
function(vyk_product name)
    cmake_parse_arguments(ARG "AU" "VERSION;CODE;PROCESSOR" "SOURCES;UNIT_TESTS;HOST_TESTS" ${ARGN})
    string(TOLOWER "${name}" lower)
    set(core ${lower}_core)

    add_library(${core} STATIC ${ARG_SOURCES})
    target_include_directories(${core} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
    target_link_libraries(${core} PUBLIC vyk_ui vyk_juce PRIVATE vyk_warnings)

    set(au)
    if(ARG_AU)
        set(au AU)
    endif()
    vyk_add_product(${name} VERSION ${ARG_VERSION} CODE ${ARG_CODE} CORE ${core}
                    PROCESSOR ${ARG_PROCESSOR} HEADER PluginProcessor.h ${au})
    add_dependencies(vyk_plugins ${name}_VST3)

    if(ARG_UNIT_TESTS)
        vyk_add_unit_test(${lower}_unit_tests SOURCES ${ARG_UNIT_TESTS} LIBS ${core})
    endif()
    if(ARG_HOST_TESTS)
        vyk_add_host_test(${name} SOURCES ${ARG_HOST_TESTS})
    endif()

    file(GLOB bench_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/bench/*.cpp)
    if(bench_sources AND TARGET vyk_bench AND name IN_LIST VYK_BENCH_PRODUCTS)
        # Compiled against this product's core only: the products share file names.
        add_library(${lower}_bench OBJECT ${bench_sources})
        target_include_directories(${lower}_bench PRIVATE ${CMAKE_SOURCE_DIR}/bench ${CMAKE_SOURCE_DIR}/tests/common)
        target_link_libraries(${lower}_bench PRIVATE ${core} benchmark::benchmark vyk_warnings)
        target_link_libraries(vyk_bench PRIVATE ${lower}_bench ${core})
    endif()
endfunction()

# Every product's plug-in: `cmake --build <tree> --target vyk_plugins`.
add_custom_target(vyk_plugins)
