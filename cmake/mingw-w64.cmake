# Cross build for 64-bit Windows with Debian's mingw-w64 g++ (posix threads).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# Programs link the C++ and thread runtimes statically, so they run under
# wine (and on Windows) without the mingw DLLs beside them; ctest starts the
# test programs under wine64 (Debian keeps it outside PATH).
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
find_program(QUVA_WINE64 NAMES wine64 wine PATHS /usr/lib/wine)
if(QUVA_WINE64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${QUVA_WINE64})
endif()
