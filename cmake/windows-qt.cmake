# Cross build of the whole program for 64-bit Windows: Debian's mingw-w64 g++
# (posix threads) with the Qt SDK for Windows (QUVA_QT_WINDOWS, the unpacked
# qt6-mingw folder) and the libraries that scripts/windows-deps.sh builds from
# Debian's source packages (QUVA_WINDOWS_DEPS, its prefix). The windows preset
# sets both to folders in the build tree; scripts/test-windows.sh fills them.
set(QUVA_QT_WINDOWS "" CACHE PATH "Qt SDK for Windows (the unpacked qt6-mingw folder)")
set(QUVA_WINDOWS_DEPS "" CACHE PATH "hidapi and libjpeg-turbo built for Windows (scripts/windows-deps.sh)")
# try_compile projects see the same folders.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QUVA_QT_WINDOWS QUVA_WINDOWS_DEPS)

if(NOT EXISTS "${QUVA_QT_WINDOWS}/lib/cmake/Qt6/qt.toolchain.cmake")
  message(FATAL_ERROR "No Qt SDK for Windows in '${QUVA_QT_WINDOWS}'. scripts/test-windows.sh unpacks "
                      "../shared/toolchains/qt6-mingw-6.4.2.tar.xz there (README: Windows).")
endif()
# Qt's toolchain file loads the SDK's mingw-w64 toolchain (compilers, windres,
# search roots) and makes Qt's packages findable.
include("${QUVA_QT_WINDOWS}/lib/cmake/Qt6/qt.toolchain.cmake")
list(APPEND CMAKE_FIND_ROOT_PATH "${QUVA_WINDOWS_DEPS}")
# pkg-config must not hand the host's Linux libraries to the cross build.
set(ENV{PKG_CONFIG_LIBDIR} "${QUVA_WINDOWS_DEPS}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

# ctest starts the test programs under wine64 (Debian keeps it outside PATH).
find_program(QUVA_WINE64 NAMES wine64 wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(QUVA_WINE64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${QUVA_WINE64})
endif()
