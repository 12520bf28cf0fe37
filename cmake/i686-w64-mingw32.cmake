# 32-bit Windows deliverables: i686 code with SSE2 arithmetic, so that no
# x87 excess precision leaks into values stored as float or double.
# The posix-thread variant: GoogleTest needs std::mutex; linked statically,
# it adds no DLL.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)
set(CMAKE_C_COMPILER i686-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER i686-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER i686-w64-mingw32-windres)
# Given after every user flag (cmake/build_flags.cmake), so that no
# CMAKE_CXX_FLAGS given with -D can take them away.
set(BB_REQUIRED_COMPILE_OPTIONS -msse2 -mfpmath=sse)
set(CMAKE_FIND_ROOT_PATH /usr/i686-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
