# 32-bit Linux build with the Windows deliverables' arithmetic flags, linked
# statically: it shows that 32-bit code generation draws the same figure.
# Its programs run natively where the machine runs 32-bit code, under
# qemu-i386 where it cannot or BB_I386_RUNNER=qemu says so
# (cmake/i386_runner.cmake). Position-dependent code, as in the Windows build.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)
# -m32 is needed from the compiler's first test on: added to flags given
# with -D that lack it. The arithmetic flags go after every user flag
# (cmake/build_flags.cmake).
foreach(bb_lang C CXX)
  set(CMAKE_${bb_lang}_FLAGS_INIT "-m32")
  if(DEFINED CACHE{CMAKE_${bb_lang}_FLAGS} AND NOT " $CACHE{CMAKE_${bb_lang}_FLAGS} " MATCHES " -m32 ")
    set(CMAKE_${bb_lang}_FLAGS "-m32 $CACHE{CMAKE_${bb_lang}_FLAGS}" CACHE STRING "Flags of every build type" FORCE)
  endif()
endforeach()
set(BB_REQUIRED_COMPILE_OPTIONS -msse2 -mfpmath=sse -fno-pie)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m32 -static -no-pie")
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
set(CMAKE_IGNORE_PATH /usr/lib/x86_64-linux-gnu /lib/x86_64-linux-gnu)
# The compiler checks' own projects run nothing.
if(NOT CMAKE_IN_TRY_COMPILE)
  include(${CMAKE_CURRENT_LIST_DIR}/i386_runner.cmake)
  bb_i386_runs_natively(bb_i386_native)
  if(NOT bb_i386_native)
    find_program(BRANCHBENCH_QEMU_I386 qemu-i386)
    if(BRANCHBENCH_QEMU_I386)
      set(CMAKE_CROSSCOMPILING_EMULATOR ${BRANCHBENCH_QEMU_I386})
    endif()
  endif()
endif()
