# Cross-builds for 64-bit Windows with Debian's MinGW-w64 (GCC, posix threads) and runs what it
# builds under Wine. Libraries come only from the MinGW sysroot and from the prefix that
# scripts/windows/build-deps.sh fills, never from the host.
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DLUMIVEX_MINGW_PREFIX=<prefix> ...
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_mingw x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_mingw}-g++-posix)
set(CMAKE_RC_COMPILER ${_mingw}-windres)

if(NOT LUMIVEX_MINGW_PREFIX AND DEFINED ENV{LUMIVEX_MINGW_PREFIX})
    set(LUMIVEX_MINGW_PREFIX "$ENV{LUMIVEX_MINGW_PREFIX}")
endif()
set(LUMIVEX_MINGW_PREFIX "${LUMIVEX_MINGW_PREFIX}" CACHE PATH "Prefix holding the cross-built libraries")
# try_compile projects read this file again; they need the same prefix.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES LUMIVEX_MINGW_PREFIX)

set(CMAKE_FIND_ROOT_PATH /usr/${_mingw} ${LUMIVEX_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config sees only the sysroot (zlib) and the prefix; the static flags carry each library's
# own dependencies and defines such as CURL_STATICLIB.
set(ENV{PKG_CONFIG_LIBDIR} "${LUMIVEX_MINGW_PREFIX}/lib/pkgconfig:/usr/${_mingw}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
set(PKG_CONFIG_ARGN --static)

# One self-contained .exe: no MinGW runtime DLLs to ship or to find under Wine.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_USER_MAKE_RULES_OVERRIDE ${CMAKE_CURRENT_LIST_DIR}/mingw-w64-static.cmake)

# Programs built here (tests, test discovery) run under Wine in one prefix per build folder.
set(LUMIVEX_WINEPREFIX "${CMAKE_BINARY_DIR}/wine" CACHE PATH "Wine prefix the built programs run in")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES LUMIVEX_WINEPREFIX)
get_filename_component(_lumivex_wine "${CMAKE_CURRENT_LIST_DIR}/../scripts/windows/wine.sh" ABSOLUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR "${_lumivex_wine};run;${LUMIVEX_WINEPREFIX}")
