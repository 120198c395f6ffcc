# Windows x86-64 through Debian's MinGW-w64 (posix thread model).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(_triple x86_64-w64-mingw32)

set(CMAKE_C_COMPILER   ${_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_triple}-g++-posix)
set(CMAKE_RC_COMPILER  ${_triple}-windres)

# Prefix of the static libraries that tools/setup-deps cross-builds.
if(NOT OMBRIN_DEPS_PREFIX)
  if(DEFINED ENV{OMBRIN_DEPS})
    set(OMBRIN_DEPS_PREFIX "$ENV{OMBRIN_DEPS}/mingw64")
  else()
    set(OMBRIN_DEPS_PREFIX "/var/cache/ombrin-deps/mingw64")
  endif()
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES OMBRIN_DEPS_PREFIX)

set(CMAKE_FIND_ROOT_PATH "${OMBRIN_DEPS_PREFIX}" /usr/${_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(PKG_CONFIG_EXECUTABLE ${_triple}-pkg-config CACHE FILEPATH "")
set(ENV{PKG_CONFIG_PATH} "${OMBRIN_DEPS_PREFIX}/lib/pkgconfig")

# Debian ships libz.a and libz.dll.a; the import library would make every exe need zlib1.dll.
set(ZLIB_USE_STATIC_LIBS ON)

# No MinGW runtime DLLs: a dynamically linked exe exits with 53 under Wine.
set(CMAKE_EXE_LINKER_FLAGS_INIT    "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/../tools/wine-run")
