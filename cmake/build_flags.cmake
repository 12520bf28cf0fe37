# The compile flags: CMake's own variables take effect, the arithmetic the
# results depend on stays whatever they say.
#
# - A Release build is -O2 unless CMAKE_<LANG>_FLAGS_RELEASE is given.
#   CMake's own default (-O3 -DNDEBUG) is replaced once, when a build folder
#   first meets this file, unless it was given with -D (CMakeLists.txt);
#   a value given later with -D is kept.
# - An optimisation level in CMAKE_<LANG>_FLAGS wins over the build type's:
#   compilers take the last -O, and the build type's flags come after.
# - Flags that change floating-point results are refused at configure time.
# - The arithmetic flags a toolchain requires (BB_REQUIRED_COMPILE_OPTIONS,
#   such as SSE2 arithmetic for 32-bit x86) go after every user flag.
foreach(bb_lang C CXX)
  if(NOT DEFINED CACHE{BB_RELEASE_DEFAULT_${bb_lang}})
    string(STRIP "${CMAKE_${bb_lang}_FLAGS_RELEASE_INIT}" bb_cmake_default)
    string(STRIP "${CMAKE_${bb_lang}_FLAGS_RELEASE}" bb_current)
    if(bb_current STREQUAL bb_cmake_default)
      set(CMAKE_${bb_lang}_FLAGS_RELEASE "-O2" CACHE STRING
        "Flags of a Release build (branchbench's default: -O2)" FORCE)
    endif()
    set(BB_RELEASE_DEFAULT_${bb_lang} "-O2" CACHE INTERNAL "Release flags defaulted")
  endif()

  string(TOUPPER "${CMAKE_BUILD_TYPE}" bb_type)
  set(bb_all "${CMAKE_${bb_lang}_FLAGS}")
  if(bb_type)
    string(APPEND bb_all " ${CMAKE_${bb_lang}_FLAGS_${bb_type}}")
  endif()
  foreach(bb_bad -ffast-math -Ofast -funsafe-math-optimizations -ffinite-math-only
                 -fassociative-math -freciprocal-math -mfpmath=387 -mno-sse2 -ffp-contract=fast)
    string(FIND " ${bb_all} " " ${bb_bad} " bb_at)
    if(NOT bb_at EQUAL -1)
      message(FATAL_ERROR "${bb_bad} in the compile flags (${bb_all}) changes the "
        "figure's floating-point results, which are part of the behaviour: "
        "remove it. Optimisation levels such as -O1 or -O3 are taken.")
    endif()
  endforeach()

  if(bb_type AND CMAKE_${bb_lang}_FLAGS MATCHES "(^| )-O([0-3sgz]|fast)?( |$)")
    # The user's level, not the build type's, is the one the compiler sees.
    string(REGEX REPLACE "(^| )-O([0-3sgz])?( |$)" " " bb_type_flags " ${CMAKE_${bb_lang}_FLAGS_${bb_type}} ")
    string(REGEX REPLACE "(^| )-O([0-3sgz])?( |$)" " " bb_type_flags "${bb_type_flags}")
    string(STRIP "${bb_type_flags}" bb_type_flags)
    set(CMAKE_${bb_lang}_FLAGS_${bb_type} "${bb_type_flags}")
  endif()
endforeach()

if(BB_REQUIRED_COMPILE_OPTIONS)
  add_compile_options(${BB_REQUIRED_COMPILE_OPTIONS})
endif()
