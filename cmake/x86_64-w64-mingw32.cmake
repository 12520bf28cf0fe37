# 64-bit Windows build of the same sources: the Windows code paths run here
# under wine64, which cannot run 32-bit programs on this kernel.
# The posix-thread variant: GoogleTest needs std::mutex; linked statically,
# it adds no DLL.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
find_program(BRANCHBENCH_WINE NAMES wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH)
if(NOT BRANCHBENCH_WINE)
  find_program(BRANCHBENCH_WINE NAMES wine64 wine)
endif()
if(BRANCHBENCH_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${BRANCHBENCH_WINE})
endif()
