# The VST3 client is built from a patched copy of two framework sources: the client itself and the
# framework's common VST3 header. Each change is a unified diff in cmake/patches/, headed by its
# reason, applied in the order of the file names. They are applied at configure time to a fresh copy
# of the framework's sources, and configure stops unless every hunk applies exactly where the diff
# says, with no fuzz and no offset: a framework source other than the one these patches were written
# for never builds unnoticed, and a framework upgrade shows up as a patch that no longer applies.

find_program(VYK_PATCH_EXECUTABLE patch)
if(NOT VYK_PATCH_EXECUTABLE)
    message(FATAL_ERROR "The 'patch' program is needed to patch the VST3 client (tools/deps.sh installs it)")
endif()

get_target_property(vyk_client_module_path juce::juce_audio_plugin_client INTERFACE_JUCE_MODULE_PATH)
set(vyk_client_dir "${vyk_client_module_path}/juce_audio_plugin_client")
set(vyk_client_copy "${CMAKE_BINARY_DIR}/vyk_vst3_client")

# The patched sources, as paths below the framework's module folder (the paths the diffs name), and
# where the client build takes each from.
set(vyk_client_wrapper_source juce_audio_plugin_client/VST3/juce_VST3_Wrapper.cpp)
set(vyk_client_common_source juce_audio_processors/format_types/juce_VST3Common.h)

file(GLOB vyk_client_patches CONFIGURE_DEPENDS "${CMAKE_CURRENT_LIST_DIR}/patches/*.patch")
list(SORT vyk_client_patches)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${vyk_client_patches}
             "${vyk_client_module_path}/${vyk_client_wrapper_source}"
             "${vyk_client_module_path}/${vyk_client_common_source}")

# A fresh copy of the framework's sources on every configure. The framework ships them with CRLF line
# ends; the copy, like the diffs, has LF ones.
set(vyk_client_work "${vyk_client_copy}/patching")
file(REMOVE_RECURSE "${vyk_client_work}")
foreach(source IN ITEMS ${vyk_client_wrapper_source} ${vyk_client_common_source})
    file(READ "${vyk_client_module_path}/${source}" text)
    string(REPLACE "\r\n" "\n" text "${text}")
    file(WRITE "${vyk_client_work}/${source}" "${text}")
endforeach()

# vyk_apply_client_patch(<patch>): applies one diff to the copy, or stops configure.
function(vyk_apply_client_patch patch_file)
    get_filename_component(patch_name "${patch_file}" NAME)
    set(command "${CMAKE_COMMAND}" -E env LC_ALL=C
        "${VYK_PATCH_EXECUTABLE}" --batch --forward --fuzz=0 --no-backup-if-mismatch --reject-file=-
        --strip=1 --directory "${vyk_client_work}" --input "${patch_file}")
    # Checked first so that a diff that does not apply changes nothing; then applied.
    foreach(step IN ITEMS --dry-run "")
        execute_process(COMMAND ${command} ${step}
                        RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
        if(NOT result EQUAL 0 OR NOT output MATCHES "(checking|patching) file" OR output MATCHES "offset|fuzz|Reversed")
            message(FATAL_ERROR "cmake/patches/${patch_name} does not apply exactly to the framework's "
                                "sources in ${vyk_client_module_path}; they are not the sources this "
                                "project knows how to patch:\n${output}")
        endif()
    endforeach()
endfunction()

foreach(patch_file IN LISTS vyk_client_patches)
    vyk_apply_client_patch("${patch_file}")
endforeach()

# Only what changed is rewritten, so that an unchanged copy does not rebuild the plug-ins.
configure_file("${vyk_client_work}/${vyk_client_common_source}"
               "${vyk_client_copy}/VST3/juce_VST3Common.h" COPYONLY)
configure_file("${vyk_client_work}/${vyk_client_wrapper_source}"
               "${vyk_client_copy}/VST3/juce_VST3_Wrapper.cpp" COPYONLY)
configure_file("${vyk_client_dir}/juce_audio_plugin_client_VST3.cpp"
               "${vyk_client_copy}/juce_audio_plugin_client_VST3.cpp" COPYONLY)

get_target_property(vyk_client_sources juce_audio_plugin_client_VST3 INTERFACE_SOURCES)
list(TRANSFORM vyk_client_sources REPLACE ".*/juce_audio_plugin_client_VST3\\.cpp$"
     "${vyk_client_copy}/juce_audio_plugin_client_VST3.cpp")
set_property(TARGET juce_audio_plugin_client_VST3 PROPERTY INTERFACE_SOURCES "${vyk_client_sources}")
# The copy's relative includes ("../utility/...") resolve against the original folder.
target_include_directories(juce_audio_plugin_client_VST3 INTERFACE "${vyk_client_dir}/VST3")
