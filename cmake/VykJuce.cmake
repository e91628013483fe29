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

# The VST3 client appends data of its own behind a plug-in's state and, on restore, trusts the size
# it finds there and reads it with the framework's unbounded tree reader: a damaged or hostile
# session could make it read out of bounds or allocate without limit. Build the client from a copy
# that checks the size and reads that data with the project's bounded reader.
get_target_property(vyk_client_module_path juce::juce_audio_plugin_client INTERFACE_JUCE_MODULE_PATH)
set(vyk_client_dir "${vyk_client_module_path}/juce_audio_plugin_client")
file(READ "${vyk_client_dir}/VST3/juce_VST3_Wrapper.cpp" vyk_wrapper)
set(vyk_wrapper_original "${vyk_wrapper}")

string(REPLACE
    "size -= privateDataSize + jucePrivDataIdentifierSize + sizeof (uint64);"
    "if (size < jucePrivDataIdentifierSize + 2 * sizeof (uint64) || privateDataSize > size - jucePrivDataIdentifierSize - 2 * sizeof (uint64)) return;\n                size -= privateDataSize + jucePrivDataIdentifierSize + sizeof (uint64);"
    vyk_wrapper "${vyk_wrapper}")
string(REPLACE
    "auto privateData = ValueTree::readFromData (data, static_cast<size_t> (sizeInBytes));"
    "auto privateData = ::vyk::ui::readValueTreeBounded (data, static_cast<size_t> (sizeInBytes));"
    vyk_wrapper "${vyk_wrapper}")
string(REPLACE
    "#include \"../utility/juce_LinuxMessageThread.h\""
    "#include \"../utility/juce_LinuxMessageThread.h\"\nnamespace vyk::ui { juce::ValueTree readValueTreeBounded (const void* data, size_t numBytes); }"
    vyk_wrapper "${vyk_wrapper}")

string(REGEX MATCHALL "readValueTreeBounded|jucePrivDataIdentifierSize \\+ 2 \\* sizeof" vyk_patches "${vyk_wrapper}")
list(LENGTH vyk_patches vyk_patch_count)
if(NOT vyk_patch_count EQUAL 3)
    message(FATAL_ERROR "The VST3 client source is not the one this project knows how to harden")
endif()

# vyk_replace_once(<var> <what> <from> <to>): replaces the one occurrence of <from> in <var>; fails
# loudly when <from> is missing or occurs more than once, so that a framework source other than the
# one these patches were written for never builds unnoticed.
function(vyk_replace_once var what from to)
    string(FIND "${${var}}" "${from}" first)
    string(FIND "${${var}}" "${from}" last REVERSE)
    if(first EQUAL -1 OR NOT first EQUAL last)
        message(FATAL_ERROR "${what} is not the source this project knows how to patch; expected once:\n${from}")
    endif()
    string(REPLACE "${from}" "${to}" result "${${var}}")
    set(${var} "${result}" PARENT_SCOPE)
endfunction()

# The client's per-block path must make no heap call on the audio thread. The framework's common
# VST3 header copies each bus's channel mapping every block (a vector, and a channel set whose bit
# mask may live on the heap), and hands the processor a new buffer that refers to the mapped
# channels (its channel list lives on the heap from 32 channels on). Build the client against a copy
# of that header that reads the mappings by reference and hands over the scratch buffer itself,
# sized in place to the block.
set(vyk_common_path "${vyk_client_module_path}/juce_audio_processors/format_types/juce_VST3Common.h")
file(READ "${vyk_common_path}" vyk_common)
set(vyk_common_what "The framework's common VST3 header")
vyk_replace_once(vyk_common "${vyk_common_what}"
    "const auto mapping = map[busIndex];"
    "const auto& mapping = map[busIndex];")
vyk_replace_once(vyk_common "${vyk_common_what}"
    "    auto getArrayOfWritePointers() { return buffer.getArrayOfWritePointers(); }\n"
    "    auto getArrayOfWritePointers() { return buffer.getArrayOfWritePointers(); }

    // The block's channels, in the space prepared: nothing is allocated while the block fits.
    void setBlockSize (int numChannels, int numSamples)
    {
        buffer.setSize (numChannels, numSamples, false, false, true);
        channelCounter = 0;
    }

    AudioBuffer<FloatType>& getBuffer() { return buffer; }
")
vyk_replace_once(vyk_common "${vyk_common_what}"
    "    AudioBuffer<FloatType> getMappedBuffer (Steinberg::Vst::ProcessData& data,"
    "    AudioBuffer<FloatType>& getMappedBuffer (Steinberg::Vst::ProcessData& data,")
# The mapped channels are the scratch buffer's first channels, taken in order.
vyk_replace_once(vyk_common "${vyk_common_what}"
    "        const auto usedChannels = countUsedClientChannels (inputMap, outputMap);\n"
    "        const auto usedChannels = countUsedClientChannels (inputMap, outputMap);
        scratchBuffer.setBlockSize (usedChannels, (int) data.numSamples);\n")
vyk_replace_once(vyk_common "${vyk_common_what}"
    "        const auto channelPtr = channels.empty() ? scratchBuffer.getArrayOfWritePointers()
                                                 : channels.data();

        return { channelPtr, (int) channels.size(), (int) data.numSamples };"
    "        return scratchBuffer.getBuffer();")
vyk_replace_once(vyk_common "${vyk_common_what}"
    "    AudioBuffer<FloatType> getBlankBuffer (int usedChannels, int usedSamples)"
    "    AudioBuffer<FloatType>& getBlankBuffer (int usedChannels, int usedSamples)")
vyk_replace_once(vyk_common "${vyk_common_what}"
    "        return { channels.data(), (int) channels.size(), usedSamples };"
    "        return scratchBuffer.getBuffer();")
vyk_replace_once(vyk_common "${vyk_common_what}"
    "    AudioBuffer<FloatType> buffer;\n\nprivate:\n    void copyToHostOutputBuses"
    "    AudioBuffer<FloatType>& buffer;\n\nprivate:\n    void copyToHostOutputBuses")

# The same header turns the host's speaker arrangements into channel sets, finding a speaker's bit
# through a signed BigInteger: for the 64th speaker that negates the lowest 64-bit integer, which is
# undefined. The copy finds the same bit (the lowest set one, or -1 for none) on the unsigned value.
vyk_replace_once(vyk_common "${vyk_common_what}"
    "auto channelType = BigInteger (static_cast<int64> (type)).findNextSetBit (0);"
    "auto channelType = [] (Steinberg::uint64 bits) { for (int bit = 0; bit < 64; ++bit) if ((bits & (Steinberg::uint64 (1) << bit)) != 0) return bit; return -1; } (static_cast<Steinberg::uint64> (type));")

vyk_replace_once(vyk_wrapper "The VST3 client source"
    "#include <juce_audio_processors/format_types/juce_VST3Common.h>"
    "#include \"juce_VST3Common.h\"")

# The client marks a state restore with a plain flag, set on the thread the host restores from and
# read wherever a parameter changes, the message thread included. Before a host attaches its run
# loop, the client's message thread on Linux is one of its own, so the two threads race on the flag.
# Make it atomic.
vyk_replace_once(vyk_wrapper "The VST3 client source"
    "    bool inSetState = false;"
    "    std::atomic<bool> inSetState { false };")
vyk_replace_once(vyk_wrapper "The VST3 client source"
    "        bool unusedState = false;
        auto& flagToSet = juceVST3EditController != nullptr ? juceVST3EditController->inSetState : unusedState;
        const ScopedValueSetter<bool> scope (flagToSet, true);"
    "        std::atomic<bool> unusedState { false };
        auto& flagToSet = juceVST3EditController != nullptr ? juceVST3EditController->inSetState : unusedState;
        const auto wasSet = flagToSet.exchange (true);
        const ScopeGuard restoreFlag { [&flagToSet, wasSet] { flagToSet = wasSet; } };")

# The host asks for the latency on its own thread, while the processor reports it on the client's
# message thread (a thread of the client's own on Linux until the host attaches its run loop): the
# framework's plain latency value would be read and written by two threads. The client keeps a
# copy for the host instead, an atomic taken where each report is made.
vyk_replace_once(vyk_wrapper "The VST3 client source"
    "    AudioProcessor* get() const noexcept      { return audioProcessor.get(); }\n"
    "    AudioProcessor* get() const noexcept      { return audioProcessor.get(); }

    // The latency as last reported, for the host's thread.
    std::atomic<int> latencyForHost { 0 };\n")
vyk_replace_once(vyk_wrapper "The VST3 client source"
    "        : audioProcessor (source)
    {
        setupParameters();"
    "        : audioProcessor (source)
    {
        latencyForHost.store (source->getLatencySamples());
        setupParameters();")
vyk_replace_once(vyk_wrapper "The VST3 client source"
    "            auto latencySamples = pluginInstance->getLatencySamples();\n"
    "            auto latencySamples = pluginInstance->getLatencySamples();
            audioProcessor->latencyForHost.store (latencySamples);\n")
vyk_replace_once(vyk_wrapper "The VST3 client source"
    "        return (Steinberg::uint32) jmax (0, getPluginInstance().getLatencySamples());"
    "        return (Steinberg::uint32) jmax (0, comPluginInstance->latencyForHost.load());")

set(vyk_client_copy "${CMAKE_BINARY_DIR}/vyk_vst3_client")
file(WRITE "${vyk_client_copy}/VST3/juce_VST3Common.h.in" "${vyk_common}")
configure_file("${vyk_client_copy}/VST3/juce_VST3Common.h.in" "${vyk_client_copy}/VST3/juce_VST3Common.h" COPYONLY)
file(WRITE "${vyk_client_copy}/VST3/juce_VST3_Wrapper.cpp.in" "${vyk_wrapper}")
configure_file("${vyk_client_copy}/VST3/juce_VST3_Wrapper.cpp.in" "${vyk_client_copy}/VST3/juce_VST3_Wrapper.cpp" COPYONLY)
configure_file("${vyk_client_dir}/juce_audio_plugin_client_VST3.cpp"
               "${vyk_client_copy}/juce_audio_plugin_client_VST3.cpp" COPYONLY)

get_target_property(vyk_client_sources juce_audio_plugin_client_VST3 INTERFACE_SOURCES)
list(TRANSFORM vyk_client_sources REPLACE ".*/juce_audio_plugin_client_VST3\\.cpp$"
     "${vyk_client_copy}/juce_audio_plugin_client_VST3.cpp")
set_property(TARGET juce_audio_plugin_client_VST3 PROPERTY INTERFACE_SOURCES "${vyk_client_sources}")
# The copy's relative includes ("../utility/...") resolve against the original folder.
target_include_directories(juce_audio_plugin_client_VST3 INTERFACE "${vyk_client_dir}/VST3")
