# The patching of the VST3 client's framework sources, on its own so that configure and the tests of
# the patching run the same steps. Configure includes this file and calls vyk_patch_client_sources;
# run as a script it does the same for the folders it is given:
#
#   cmake -DPATCH_PROGRAM=<patch> -DMODULES=<framework module folder> -DPATCHES=<folder of diffs>
#         -DDESTINATION=<folder> -P VykClientPatching.cmake
#
# The patched sources, as paths below the framework's module folder (the paths the diffs name).
set(VYK_CLIENT_PATCHED_SOURCES
    juce_audio_plugin_client/VST3/juce_VST3_Wrapper.cpp
    juce_audio_processors/format_types/juce_VST3Common.h)

# vyk_patch_client_sources(PATCH_PROGRAM <patch> MODULES <folder> PATCHES <diff>... DESTINATION <folder>):
# applies the diffs, in the order given, to a fresh copy of the framework's sources in MODULES, and
# writes each patched source to DESTINATION/VST3/, or stops.
function(vyk_patch_client_sources)
    cmake_parse_arguments(ARG "" "PATCH_PROGRAM;MODULES;DESTINATION" "PATCHES" ${ARGN})

    # A fresh copy of the framework's sources on every run. The framework ships them with CRLF line
    # ends; the copy, like the diffs, has LF ones.
    set(work "${ARG_DESTINATION}/patching")
    file(REMOVE_RECURSE "${work}")
    foreach(source IN LISTS VYK_CLIENT_PATCHED_SOURCES)
        file(READ "${ARG_MODULES}/${source}" text)
        string(REPLACE "\r\n" "\n" text "${text}")
        file(WRITE "${work}/${source}" "${text}")
    endforeach()

    foreach(patch_file IN LISTS ARG_PATCHES)
        get_filename_component(patch_name "${patch_file}" NAME)
        set(command "${CMAKE_COMMAND}" -E env LC_ALL=C
            "${ARG_PATCH_PROGRAM}" --batch --forward --fuzz=0 --no-backup-if-mismatch --reject-file=-
            --strip=1 --directory "${work}" --input "${patch_file}")
        # Checked first so that a diff that does not apply changes nothing; then applied.
        foreach(step IN ITEMS --dry-run "")
            execute_process(COMMAND ${command} ${step}
                            RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
            if(NOT result EQUAL 0 OR NOT output MATCHES "(checking|patching) file" OR output MATCHES "offset|fuzz|Reversed")
                message(FATAL_ERROR "cmake/patches/${patch_name} does not apply exactly to the framework's "
                                    "sources in ${ARG_MODULES}; they are not the sources this "
                                    "project knows how to patch:\n${output}")
            endif()
        endforeach()
    endforeach()

    # Only what changed is rewritten, so that an unchanged copy does not rebuild the plug-ins.
    foreach(source IN LISTS VYK_CLIENT_PATCHED_SOURCES)
        get_filename_component(name "${source}" NAME)
        configure_file("${work}/${source}" "${ARG_DESTINATION}/VST3/${name}" COPYONLY)
    endforeach()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
    file(GLOB patches "${PATCHES}/*.patch")
    list(SORT patches)
    vyk_patch_client_sources(PATCH_PROGRAM "${PATCH_PROGRAM}" MODULES "${MODULES}" PATCHES ${patches}
                             DESTINATION "${DESTINATION}")
endif()
