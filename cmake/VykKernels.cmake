# vyk_add_dispatched_kernels(<target> GENERIC <source> {AVX | AVX2} <source> DEFINE <macro>
#                            [OPTIONS <compile options...>])
# A target's vector kernels, built twice and chosen between at run time (see
# shared/processor/VykVectorDispatch.h):
# - GENERIC, the build for the baseline instruction set;
# - AVX or AVX2, the same kernels built for that instruction set, on x86-64 with GCC or Clang only;
#   there <macro>=1 is defined for the target and its users, so that code can name that build.
# OPTIONS go to both builds. The whole target is compiled without contracting multiplications and
# additions into fused multiply-adds, which only some instruction sets have: both builds, and the
# scalar code around them, then do the same arithmetic.
function(vyk_add_dispatched_kernels target)
    cmake_parse_arguments(ARG "" "GENERIC;AVX;AVX2;DEFINE" "OPTIONS" ${ARGN})
    if(NOT ARG_GENERIC OR NOT ARG_DEFINE OR (ARG_AVX AND ARG_AVX2) OR (NOT ARG_AVX AND NOT ARG_AVX2))
        message(FATAL_ERROR "vyk_add_dispatched_kernels(${target}): give GENERIC, DEFINE and one of AVX or AVX2")
    endif()
    if(ARG_AVX)
        set(wider ${ARG_AVX})
        set(wider_flag -mavx)
    else()
        set(wider ${ARG_AVX2})
        set(wider_flag -mavx2)
    endif()

    target_sources(${target} PRIVATE ${ARG_GENERIC})
    if(ARG_OPTIONS)
        set_source_files_properties(${ARG_GENERIC} PROPERTIES COMPILE_OPTIONS "${ARG_OPTIONS}")
    endif()
    if(CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64" AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
        target_sources(${target} PRIVATE ${wider})
        set(wider_options ${wider_flag} ${ARG_OPTIONS})
        set_source_files_properties(${wider} PROPERTIES COMPILE_OPTIONS "${wider_options}")
        target_compile_definitions(${target} PUBLIC ${ARG_DEFINE}=1)
    endif()
    target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU,Clang>:-ffp-contract=off>)
endfunction()
