# The JUCE modules are compiled once into a static library that every product, test and
# benchmark links. Only the per-format plug-in client wrapper is compiled per product.

find_package(ZLIB REQUIRED)

set(VYK_JUCE_DEFINITIONS
    JUCE_VST3_CAN_REPLACE_VST2=0
    JUCE_USE_FLAC=0
    JUCE_USE_OGGVORBIS=0
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_MODAL_LOOPS_PERMITTED=1
    JUCE_STRICT_REFCOUNTEDPOINTER=1)

# Warnings for the project's own code (not for the framework's sources).
add_library(vyk_warnings INTERFACE)
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    target_compile_options(vyk_warnings INTERFACE
        -Wall -Wextra -Wshadow -Wnon-virtual-dtor -Woverloaded-virtual -Wreorder
        -Wsign-compare -Wunused-parameter -Wuninitialized -Wno-missing-field-initializers)
endif()

set(VYK_JUCE_MODULES
    juce::juce_audio_processors
    juce::juce_audio_formats
    juce::juce_dsp
    juce::juce_gui_extra)

# A second build tree (the sanitizer build) can link the framework libraries that another tree,
# configured from the same sources with the same build type, has built, instead of compiling them.
set(VYK_JUCE_LIBRARY_DIR "" CACHE PATH
    "Link the framework libraries built in this build tree instead of building them here")

if(VYK_JUCE_LIBRARY_DIR)
    # The framework's class layouts differ between build types: both trees must share one.
    load_cache("${VYK_JUCE_LIBRARY_DIR}" READ_WITH_PREFIX vyk_other_ CMAKE_BUILD_TYPE)
    if(NOT vyk_other_CMAKE_BUILD_TYPE STREQUAL CMAKE_BUILD_TYPE)
        message(FATAL_ERROR "VYK_JUCE_LIBRARY_DIR (${VYK_JUCE_LIBRARY_DIR}) is built as "
                            "'${vyk_other_CMAKE_BUILD_TYPE}', this tree as '${CMAKE_BUILD_TYPE}'")
    endif()
endif()

# With VYK_JUCE_LIBRARY_DIR, the modules still give their users headers, definitions and system
# libraries, but no longer their sources.
function(vyk_drop_module_sources)
    set(pending ${VYK_JUCE_MODULES})
    set(seen)
    while(pending)
        list(POP_FRONT pending module)
        if(NOT TARGET ${module})
            continue()
        endif()
        get_target_property(aliased ${module} ALIASED_TARGET)
        if(aliased)
            set(module ${aliased})
        endif()
        if(module IN_LIST seen)
            continue()
        endif()
        list(APPEND seen ${module})
        get_target_property(module_path ${module} INTERFACE_JUCE_MODULE_PATH)
        if(module_path)
            set_property(TARGET ${module} PROPERTY INTERFACE_SOURCES "")
        endif()
        get_target_property(dependencies ${module} INTERFACE_LINK_LIBRARIES)
        if(dependencies)
            list(APPEND pending ${dependencies})
        endif()
    endwhile()
endfunction()
if(VYK_JUCE_LIBRARY_DIR)
    vyk_drop_module_sources()
endif()

function(vyk_add_juce_library name)
    cmake_parse_arguments(ARG "" "" "DEFINITIONS" ${ARGN})
    if(VYK_JUCE_LIBRARY_DIR)
        set(archive "${VYK_JUCE_LIBRARY_DIR}/${CMAKE_STATIC_LIBRARY_PREFIX}${name}${CMAKE_STATIC_LIBRARY_SUFFIX}")
        if(NOT EXISTS "${archive}")
            message(FATAL_ERROR "${archive} is missing: build ${VYK_JUCE_LIBRARY_DIR} first")
        endif()
        # An imported library, so that what the archive needs is linked after it.
        add_library(${name}_archive STATIC IMPORTED)
        set_target_properties(${name}_archive PROPERTIES
            IMPORTED_LOCATION "${archive}"
            INTERFACE_LINK_LIBRARIES "${VYK_JUCE_MODULES};juce::pkgconfig_JUCE_IMG_LINUX_DEPS;ZLIB::ZLIB")
        add_library(${name} INTERFACE)
        target_link_libraries(${name} INTERFACE ${name}_archive)
        target_compile_definitions(${name} INTERFACE ${VYK_JUCE_DEFINITIONS} ${ARG_DEFINITIONS})
        return()
    endif()
    add_library(${name} STATIC)
    target_link_libraries(${name}
        PRIVATE
            ${VYK_JUCE_MODULES}
            juce::juce_recommended_config_flags
        PUBLIC
            juce::pkgconfig_JUCE_IMG_LINUX_DEPS
            ZLIB::ZLIB)
    target_compile_definitions(${name} PUBLIC ${VYK_JUCE_DEFINITIONS} ${ARG_DEFINITIONS})
    # Re-export what the modules need of their users, without compiling their sources again.
    target_compile_definitions(${name} INTERFACE $<TARGET_PROPERTY:${name},COMPILE_DEFINITIONS>)
    target_include_directories(${name} INTERFACE $<TARGET_PROPERTY:${name},INCLUDE_DIRECTORIES>)
    target_compile_options(${name} PRIVATE -w)
    set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON)
endfunction()

# What the plug-ins are built against.
vyk_add_juce_library(vyk_juce DEFINITIONS JUCE_PLUGINHOST_VST3=0)

# What the host-level tests are built against: the same modules with VST3 hosting on.
if(VYK_BUILD_TESTS)
    vyk_add_juce_library(vyk_juce_host DEFINITIONS JUCE_PLUGINHOST_VST3=1)
endif()

# vyk_add_product(<Name> VERSION <x.y.z> CODE <four chars> CORE <core library>
#                 PROCESSOR <class> HEADER <header> [AU])
# Makes the VST3 bundle (and, on macOS, the Audio Unit where asked) of one product. The product's
# processor, editor and signal processing live in its core library, which tests and the benchmark
# link directly; the plug-in's entry point, which creates the processor, is made here so that
# several cores can live in one program.
function(vyk_add_product name)
    cmake_parse_arguments(ARG "AU" "VERSION;CODE;CORE;PROCESSOR;HEADER" "" ${ARGN})
    set(formats VST3)
    if(ARG_AU AND APPLE)
        list(APPEND formats AU)
    endif()
    juce_add_plugin(${name}
        PRODUCT_NAME "${name}"
        VERSION "${ARG_VERSION}"
        COMPANY_NAME "Vyk-Audio"
        PLUGIN_MANUFACTURER_CODE VYKA
        PLUGIN_CODE ${ARG_CODE}
        FORMATS ${formats}
        IS_SYNTH FALSE
        NEEDS_MIDI_INPUT FALSE
        NEEDS_MIDI_OUTPUT FALSE
        IS_MIDI_EFFECT FALSE
        EDITOR_WANTS_KEYBOARD_FOCUS FALSE
        VST3_CATEGORIES Fx
        AU_MAIN_TYPE kAudioUnitType_Effect
        COPY_PLUGIN_AFTER_BUILD FALSE)
    target_link_libraries(${name} PRIVATE ${ARG_CORE})
    # The editor shows the same version the bundle reports: both come from here.
    target_compile_definitions(${ARG_CORE} PRIVATE VYK_PRODUCT_VERSION="${ARG_VERSION}")
    if(NOT ARG_PROCESSOR OR NOT ARG_HEADER)
        message(FATAL_ERROR "vyk_add_product(${name}) needs PROCESSOR and HEADER")
    endif()
    set(entry "${CMAKE_CURRENT_BINARY_DIR}/${name}Entry.cpp")
    file(WRITE "${entry}.in"
        "#include \"${ARG_HEADER}\"\n\n"
        "juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()\n{\n    return new ${ARG_PROCESSOR}();\n}\n")
    configure_file("${entry}.in" "${entry}" COPYONLY)
    target_sources(${name} PRIVATE "${entry}")
    set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON)
endfunction()

# vyk_bundle_path(<out var> <Name>): where the built VST3 bundle of a product lies.
function(vyk_bundle_path out name)
    set(${out} "$<TARGET_FILE_DIR:${name}_VST3>/../.." PARENT_SCOPE)
endfunction()

# The VST3 client and the framework libraries' parameter state are built from patched copies of the
# framework's sources.
include(${CMAKE_CURRENT_LIST_DIR}/VykFrameworkPatches.cmake)
