# The patching of the framework's sources that the project builds from patched copies (the VST3
# client's, and the parameter state's in the framework libraries), on its own so that configure and
# the tests of the patching run the same steps. Configure includes this file and calls
# vyk_patch_framework_sources; run as a script it does the same for the folders it is given:
#
#   cmake -DPATCH_PROGRAM=<patch> -DMODULES=<framework module folder> -DPATCHES=<folder of diffs>
#         -DDESTINATION=<folder> -P VykFrameworkPatching.cmake
#
# Both ends are pinned by the SHA-256 of their text with LF line ends: the framework's sources (JUCE
# 7.0.5, which ships them with CRLF ones), which must be the ones the diffs were written for, and
# the patched copies that the build compiles. patch is called only with options that GNU
# patch and BSD patch (FreeBSD's, the one macOS ships) both take, and judged by its exit status and
# the checksums, never by its words, which differ between the two. A change to a diff that changes
# a copy is pinned here anew.
#
# Each patched source: its path below the framework's module folder (the path the diffs name), the
# path of its patched copy below the destination folder (beside the copied source that includes
# it), the checksum of the framework's file and the checksum of the patched copy.
set(VYK_PATCHED_FRAMEWORK_SOURCES
    juce_audio_plugin_client/VST3/juce_VST3_Wrapper.cpp
        juce_audio_plugin_client/VST3/juce_VST3_Wrapper.cpp
        68ba5f348a5eac707d94747a710e8493748615d2feccf958b3a454e09624664a
        c838029dd1490fe9a212f1dbc25cd4b29284611a2daab2d3edde5171675d667d
    juce_audio_processors/format_types/juce_VST3Common.h
        juce_audio_plugin_client/VST3/juce_VST3Common.h
        de92bccd63a73c48bf85781814c190661b2f784fc725f8f4656db29f1bdf704b
        5ba1dc93db25e5400c3a747210bce1950ced43a2a3ea9d927b88ea76d29fa734
    juce_audio_processors/utilities/juce_AudioProcessorValueTreeState.cpp
        juce_audio_processors/utilities/juce_AudioProcessorValueTreeState.cpp
        d269e171f33ec83380e8e9f0315cc1342bbf037f53d1a482ac29a8705270219d
        561cf2e803293fc7381a7c3c55a6038e7d209932118ae8ec9238f5567c10c2fc)

# vyk_patched_framework_source(<index> <path var> <copy path var> <framework sha var> <copy sha var>):
# the index-th patched source and its pins.
function(vyk_patched_framework_source index path_var copy_path_var framework_var copy_var)
    math(EXPR first "${index} * 4")
    list(SUBLIST VYK_PATCHED_FRAMEWORK_SOURCES ${first} 4 entry)
    list(GET entry 0 path)
    list(GET entry 1 copy_path)
    list(GET entry 2 framework_sha)
    list(GET entry 3 copy_sha)
    set(${path_var} "${path}" PARENT_SCOPE)
    set(${copy_path_var} "${copy_path}" PARENT_SCOPE)
    set(${framework_var} "${framework_sha}" PARENT_SCOPE)
    set(${copy_var} "${copy_sha}" PARENT_SCOPE)
endfunction()

list(LENGTH VYK_PATCHED_FRAMEWORK_SOURCES vyk_pin_entries)
math(EXPR VYK_LAST_PATCHED_FRAMEWORK_SOURCE "${vyk_pin_entries} / 4 - 1")

# vyk_patched_framework_files(<out var> <module folder>): the framework's files that are patched.
function(vyk_patched_framework_files out modules)
    set(files)
    foreach(index RANGE ${VYK_LAST_PATCHED_FRAMEWORK_SOURCE})
        vyk_patched_framework_source(${index} source copy_path framework_sha copy_sha)
        list(APPEND files "${modules}/${source}")
    endforeach()
    set(${out} ${files} PARENT_SCOPE)
endfunction()

# A fresh copy in `work` of the framework's sources, each checked against its pin first. The copy,
# like the diffs, has LF line ends.
function(vyk_copy_pinned_framework_sources modules work)
    file(REMOVE_RECURSE "${work}")
    foreach(index RANGE ${VYK_LAST_PATCHED_FRAMEWORK_SOURCE})
        vyk_patched_framework_source(${index} source copy_path framework_sha copy_sha)
        set(file "${modules}/${source}")
        set(text "")
        set(sha "(missing)")
        if(EXISTS "${file}")
            file(READ "${file}" text)
            string(REPLACE "\r\n" "\n" text "${text}")
            string(SHA256 sha "${text}")
        endif()
        if(NOT sha STREQUAL framework_sha)
            message(FATAL_ERROR "The framework's ${source} in ${modules} is not the one the patches in "
                                "cmake/patches/ were written for (SHA-256 ${sha}, not ${framework_sha}): "
                                "these are not the sources this project knows how to patch.")
        endif()
        file(WRITE "${work}/${source}" "${text}")
    endforeach()
endfunction()

# Applies one diff to the copy in `work`, or stops. The options are those that GNU and BSD patch
# both take: no questions (-t), no patch that looks reversed or applied already (-N), no fuzz (-F0).
function(vyk_apply_framework_patch patch_program work patch_file modules)
    execute_process(COMMAND "${patch_program}" -t -N -F0 -p1 -d "${work}" -i "${patch_file}"
                    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(NOT result EQUAL 0)
        get_filename_component(patch_name "${patch_file}" NAME)
        message(FATAL_ERROR "cmake/patches/${patch_name} does not apply to the framework's sources in "
                            "${modules} (${patch_program} ended with ${result}):\n${output}")
    endif()
endfunction()

# Checks each patched copy in `work` against its pin, or stops.
function(vyk_check_patched_copies work)
    foreach(index RANGE ${VYK_LAST_PATCHED_FRAMEWORK_SOURCE})
        vyk_patched_framework_source(${index} source copy_path framework_sha copy_sha)
        file(SHA256 "${work}/${source}" sha)
        if(NOT sha STREQUAL copy_sha)
            message(FATAL_ERROR "The patches in cmake/patches/ made a copy of ${source} other than the one "
                                "pinned in cmake/VykFrameworkPatching.cmake (SHA-256 ${sha}, not ${copy_sha}). "
                                "If a patch was changed on purpose, pin the new checksum there.")
        endif()
    endforeach()
endfunction()

# vyk_patch_framework_sources(PATCH_PROGRAM <patch> MODULES <folder> PATCHES <diff>... DESTINATION <folder>):
# applies the diffs, in the order given, to a fresh copy of the framework's sources in MODULES, and
# writes each patched source to its copy's path below DESTINATION, or stops.
function(vyk_patch_framework_sources)
    cmake_parse_arguments(ARG "" "PATCH_PROGRAM;MODULES;DESTINATION" "PATCHES" ${ARGN})
    set(work "${ARG_DESTINATION}/patching")
    vyk_copy_pinned_framework_sources("${ARG_MODULES}" "${work}")
    foreach(patch_file IN LISTS ARG_PATCHES)
        vyk_apply_framework_patch("${ARG_PATCH_PROGRAM}" "${work}" "${patch_file}" "${ARG_MODULES}")
    endforeach()
    vyk_check_patched_copies("${work}")

    # Only what changed is rewritten, so that an unchanged copy does not rebuild the framework
    # libraries or the plug-ins.
    foreach(index RANGE ${VYK_LAST_PATCHED_FRAMEWORK_SOURCE})
        vyk_patched_framework_source(${index} source copy_path framework_sha copy_sha)
        configure_file("${work}/${source}" "${ARG_DESTINATION}/${copy_path}" COPYONLY)
    endforeach()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
    file(GLOB patches "${PATCHES}/*.patch")
    list(SORT patches)
    vyk_patch_framework_sources(PATCH_PROGRAM "${PATCH_PROGRAM}" MODULES "${MODULES}" PATCHES ${patches}
                                DESTINATION "${DESTINATION}")
endif()
