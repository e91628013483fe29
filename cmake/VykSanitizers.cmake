# VYK_SANITIZE builds the project's own code (its libraries, plug-ins and tests) with
# AddressSanitizer, its leak checks included, and UndefinedBehaviorSanitizer, and makes any report
# fatal. The framework libraries are not instrumented: with VYK_JUCE_LIBRARY_DIR the tree links
# those of the normal build. Include this after the framework libraries are declared, so that only
# the targets declared afterwards take the flags.
option(VYK_SANITIZE "Build the project's own code with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)

if(VYK_SANITIZE)
    if(NOT CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
        message(FATAL_ERROR "VYK_SANITIZE needs GCC or Clang")
    endif()
    add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer -g1)
    add_link_options(-fsanitize=address,undefined)
    # A test whose output holds a report fails, whatever its exit code.
    set(VYK_SANITIZER_TEST_PROPERTIES
        FAIL_REGULAR_EXPRESSION "ERROR: AddressSanitizer|ERROR: LeakSanitizer|runtime error:")
endif()

# VYK_TSAN builds everything, the framework libraries included, with ThreadSanitizer: a data race
# is only seen when both sides of it are instrumented, and one side is often the framework's code
# (its message thread, its plug-in client). So the framework libraries are compiled in this tree,
# never linked from another (no VYK_JUCE_LIBRARY_DIR). tools/tsan.sh builds such a tree and runs the
# whole suite in it.
option(VYK_TSAN "Build everything, the framework included, with ThreadSanitizer" OFF)

if(VYK_TSAN)
    if(NOT CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
        message(FATAL_ERROR "VYK_TSAN needs GCC or Clang")
    endif()
    if(VYK_SANITIZE)
        message(FATAL_ERROR "VYK_TSAN and VYK_SANITIZE cannot be combined: build them in two trees")
    endif()
    if(VYK_JUCE_LIBRARY_DIR)
        message(FATAL_ERROR "VYK_TSAN instruments the framework libraries too: leave VYK_JUCE_LIBRARY_DIR empty")
    endif()
    set(vyk_tsan_flags -fsanitize=thread -fno-omit-frame-pointer -g1)
    # The framework libraries are declared before this file is included; everything after takes
    # the flags from here.
    foreach(library vyk_juce vyk_juce_host)
        if(TARGET ${library})
            target_compile_options(${library} PRIVATE ${vyk_tsan_flags})
        endif()
    endforeach()
    add_compile_options(${vyk_tsan_flags})
    add_link_options(-fsanitize=thread)
    # A test whose output holds a report fails, whatever its exit code.
    set(VYK_SANITIZER_TEST_PROPERTIES FAIL_REGULAR_EXPRESSION "WARNING: ThreadSanitizer|ERROR: ThreadSanitizer")
endif()
