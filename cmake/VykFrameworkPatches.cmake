# A few framework sources are built from patched copies: the VST3 client and the framework's common
# VST3 header, which the client includes, in every plug-in; the parameter state
# (juce_AudioProcessorValueTreeState.cpp) in the framework libraries (vyk_juce and vyk_juce_host)
# that products and tests link. Each change is a unified diff in cmake/patches/, headed by its
# reason, applied in the order of the file names. They are applied at configure time to a fresh copy
# of the framework's sources (cmake/VykFrameworkPatching.cmake), and configure stops unless the
# framework's sources are the ones the diffs were written for and the diffs make the copies pinned
# there, both by checksum: a framework source other than the one these patches were written for
# never builds unnoticed, and a framework upgrade shows up as a source to review. GNU patch and BSD
# patch both do.

find_program(VYK_PATCH_EXECUTABLE patch)
if(NOT VYK_PATCH_EXECUTABLE)
    message(FATAL_ERROR "The 'patch' program is needed to patch the framework's sources (tools/deps.sh installs it)")
endif()

get_target_property(vyk_framework_modules juce::juce_audio_plugin_client INTERFACE_JUCE_MODULE_PATH)
set(vyk_patched_framework "${CMAKE_BINARY_DIR}/vyk_patched_framework")

include(${CMAKE_CURRENT_LIST_DIR}/VykFrameworkPatching.cmake)

file(GLOB vyk_framework_patches CONFIGURE_DEPENDS "${CMAKE_CURRENT_LIST_DIR}/patches/*.patch")
list(SORT vyk_framework_patches)
vyk_patched_framework_files(vyk_patched_framework_files "${vyk_framework_modules}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${vyk_framework_patches} ${vyk_patched_framework_files})

vyk_patch_framework_sources(PATCH_PROGRAM "${VYK_PATCH_EXECUTABLE}" MODULES "${vyk_framework_modules}"
                            PATCHES ${vyk_framework_patches} DESTINATION "${vyk_patched_framework}")

# vyk_compile_patched_copies(<target> <module> <entry source>...): the module's entry sources, which
# include the patched sources by relative paths, are copied unchanged beside the patched copies, so
# that those includes take the patched ones, and the copies take the place of the originals among
# the target's INTERFACE_SOURCES. Configure stops if the target compiles none of them, since it
# would then build the framework's sources unpatched; a tree that links another tree's framework
# libraries (VYK_JUCE_LIBRARY_DIR), whose modules compile no sources, has nothing to replace.
function(vyk_compile_patched_copies target module)
    set(entries ${ARGN})
    foreach(entry IN LISTS entries)
        configure_file("${vyk_framework_modules}/${module}/${entry}" "${vyk_patched_framework}/${module}/${entry}" COPYONLY)
    endforeach()
    get_target_property(sources ${target} INTERFACE_SOURCES)
    if(NOT sources)
        return()
    endif()
    set(replaced)
    set(replaced_any FALSE)
    foreach(source IN LISTS sources)
        get_filename_component(name "${source}" NAME)
        if(name IN_LIST entries)
            set(source "${vyk_patched_framework}/${module}/${name}")
            set(replaced_any TRUE)
        endif()
        list(APPEND replaced "${source}")
    endforeach()
    if(NOT replaced_any)
        message(FATAL_ERROR "${target} compiles none of ${entries}: the patched copies of ${module} would not be built")
    endif()
    set_property(TARGET ${target} PROPERTY INTERFACE_SOURCES "${replaced}")
endfunction()

# Every plug-in's client. The copied wrapper's other relative includes ("../utility/...") resolve
# against the original folder.
vyk_compile_patched_copies(juce_audio_plugin_client_VST3 juce_audio_plugin_client juce_audio_plugin_client_VST3.cpp)
target_include_directories(juce_audio_plugin_client_VST3 INTERFACE "${vyk_framework_modules}/juce_audio_plugin_client/VST3")

# The framework libraries' parameter state (on Apple the module's entry is the .mm, which includes
# the .cpp). The copied entry's other includes ("format/...", "juce_audio_processors.h") resolve
# against the module's folder, which only these sources see.
vyk_compile_patched_copies(juce_audio_processors juce_audio_processors juce_audio_processors.cpp juce_audio_processors.mm)
set_source_files_properties("${vyk_patched_framework}/juce_audio_processors/juce_audio_processors.cpp"
                            "${vyk_patched_framework}/juce_audio_processors/juce_audio_processors.mm"
                            PROPERTIES INCLUDE_DIRECTORIES "${vyk_framework_modules}/juce_audio_processors")
