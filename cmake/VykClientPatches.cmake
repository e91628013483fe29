# The VST3 client is built from a patched copy of two framework sources: the client itself and the
# framework's common VST3 header. Each change is a unified diff in cmake/patches/, headed by its
# reason, applied in the order of the file names. They are applied at configure time to a fresh copy
# of the framework's sources (cmake/VykClientPatching.cmake), and configure stops unless the
# framework's sources are the ones the diffs were written for and the diffs make the copies pinned
# there, both by checksum: a framework source other than the one these patches were written for
# never builds unnoticed, and a framework upgrade shows up as a source to review. GNU patch and BSD
# patch both do.

find_program(VYK_PATCH_EXECUTABLE patch)
if(NOT VYK_PATCH_EXECUTABLE)
    message(FATAL_ERROR "The 'patch' program is needed to patch the VST3 client (tools/deps.sh installs it)")
endif()

get_target_property(vyk_client_module_path juce::juce_audio_plugin_client INTERFACE_JUCE_MODULE_PATH)
set(vyk_client_dir "${vyk_client_module_path}/juce_audio_plugin_client")
set(vyk_client_copy "${CMAKE_BINARY_DIR}/vyk_vst3_client")

include(${CMAKE_CURRENT_LIST_DIR}/VykClientPatching.cmake)

file(GLOB vyk_client_patches CONFIGURE_DEPENDS "${CMAKE_CURRENT_LIST_DIR}/patches/*.patch")
list(SORT vyk_client_patches)
vyk_client_framework_sources(vyk_client_framework_sources "${vyk_client_module_path}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${vyk_client_patches} ${vyk_client_framework_sources})

vyk_patch_client_sources(PATCH_PROGRAM "${VYK_PATCH_EXECUTABLE}" MODULES "${vyk_client_module_path}"
                         PATCHES ${vyk_client_patches} DESTINATION "${vyk_client_copy}")
# The client's entry source, unchanged, lies next to the patched copies, so that its include of
# "VST3/juce_VST3_Wrapper.cpp" takes the patched one.
configure_file("${vyk_client_dir}/juce_audio_plugin_client_VST3.cpp"
               "${vyk_client_copy}/juce_audio_plugin_client_VST3.cpp" COPYONLY)

get_target_property(vyk_client_sources juce_audio_plugin_client_VST3 INTERFACE_SOURCES)
list(TRANSFORM vyk_client_sources REPLACE ".*/juce_audio_plugin_client_VST3\\.cpp$"
     "${vyk_client_copy}/juce_audio_plugin_client_VST3.cpp")
set_property(TARGET juce_audio_plugin_client_VST3 PROPERTY INTERFACE_SOURCES "${vyk_client_sources}")
# The copy's relative includes ("../utility/...") resolve against the original folder.
target_include_directories(juce_audio_plugin_client_VST3 INTERFACE "${vyk_client_dir}/VST3")
