# Cross builds for 64-bit Windows with Debian's MinGW-w64
# (g++-mingw-w64-x86-64-posix: the posix thread model, whose std::thread
# Abseil needs), whose C runtime and headers live in /usr/x86_64-w64-mingw32.
# Programs built with it run here under Wine (wine64).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
# Tools of the build machine; libraries and headers of the target only;
# CMake packages wherever the prefix path names them (the Windows builds in
# the cache).
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

# Programs and DLLs carry MinGW's C++ runtime, libgcc and threads library,
# as protoc's own Windows releases carry theirs: they run on any Windows,
# and under Wine, with no MinGW DLL beside them. A DLL that declares no
# export exports every symbol, but those of the C++ runtime and libgcc:
# the unwinder's and the threads library's are left out too, lest a DLL
# linked to it get two of each.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
set(zeb_mingw_dll_flags
    "-static -Wl,--exclude-libs,libgcc_eh.a:libpthread.a:libwinpthread.a")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${zeb_mingw_dll_flags}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${zeb_mingw_dll_flags}")

# Wine runs them headless and quiet, in the Wine prefix of the environment
# when CMake configures (WINEPREFIX; Wine's own ~/.wine otherwise). Debian
# keeps wine64 off PATH unless its wine package is installed too.
find_program(ZEB_WINE64 NAMES wine64 PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(ZEB_WINE64)
  set(CMAKE_CROSSCOMPILING_EMULATOR env WINEDEBUG=-all)
  if(DEFINED ENV{WINEPREFIX})
    list(APPEND CMAKE_CROSSCOMPILING_EMULATOR "WINEPREFIX=$ENV{WINEPREFIX}")
  endif()
  list(APPEND CMAKE_CROSSCOMPILING_EMULATOR ${ZEB_WINE64})
endif()
