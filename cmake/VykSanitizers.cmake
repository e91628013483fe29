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
