# Third-party libraries, found the same way on the host and in the MinGW cross build.
find_package(ZLIB REQUIRED)
find_package(PNG REQUIRED)
if(OMBRIN_FUZZ AND OMBRIN_FUZZ_FREETYPE_SOURCE)
  include("${PROJECT_SOURCE_DIR}/fuzz/instrumented_freetype.cmake")
else()
  find_package(Freetype REQUIRED)
endif()
find_package(utf8proc REQUIRED)
if(BUILD_TESTING)
  find_package(GTest REQUIRED)
endif()

# A static libfreetype (the cross build) needs its own dependencies after it.
if(FREETYPE_LIBRARY MATCHES "\\.a$" AND NOT FREETYPE_LIBRARY MATCHES "\\.dll\\.a$")
  set_property(TARGET Freetype::Freetype APPEND PROPERTY INTERFACE_LINK_LIBRARIES PNG::PNG ZLIB::ZLIB)
endif()

# RapidJSON is header-only; its CMake config points at /usr/include, which the cross build must not see.
find_path(RAPIDJSON_INCLUDE_DIR rapidjson/document.h REQUIRED)
add_library(ombrin_rapidjson INTERFACE)
target_include_directories(ombrin_rapidjson SYSTEM INTERFACE "${RAPIDJSON_INCLUDE_DIR}")

if(WIN32)
  # DirectX-Headers must come before MinGW's own, older d3d12.h.
  find_path(DIRECTX_HEADERS_DIR d3dx12.h PATH_SUFFIXES directx REQUIRED)
  find_path(DXGUIDS_DIR dxguids.h PATH_SUFFIXES dxguids REQUIRED)
  add_library(ombrin_directx_headers INTERFACE)
  # The HLSL compiler's import library: MinGW-w64 names it after the DLL, the Windows SDK does not.
  if(MINGW)
    set(OMBRIN_D3DCOMPILER d3dcompiler_47)
  else()
    set(OMBRIN_D3DCOMPILER d3dcompiler)
  endif()
  target_include_directories(ombrin_directx_headers SYSTEM BEFORE INTERFACE
    "${DIRECTX_HEADERS_DIR}" "${DXGUIDS_DIR}")
endif()

# The OpenGL extension headers: MinGW-w64 ships GL/glext.h and GL/wglext.h, the Windows SDK does
# not; with MSVC they come from the Khronos registry (vcpkg's opengl-registry).
add_library(ombrin_gl_headers INTERFACE)
if(MSVC)
  find_path(OMBRIN_GL_REGISTRY_DIR GL/wglext.h REQUIRED)
  target_include_directories(ombrin_gl_headers SYSTEM INTERFACE "${OMBRIN_GL_REGISTRY_DIR}")
endif()

# Fonts, given as paths: the game's is installed as data/Ombrin/PatuaOne-Regular.ttf, the tests'
# is DejaVu Sans (text-layout tests pin its metrics). Debian's font packages by default; on a
# Windows machine the game takes a face that Windows ships, and the tests want DejaVu Sans given.
if(CMAKE_HOST_WIN32)
  file(TO_CMAKE_PATH "$ENV{SystemRoot}/Fonts" system_fonts)
  set(default_game_font "${system_fonts}/georgiab.ttf")
  # Windows ships no DejaVu: where a user installed it (for one user, or for all), if anywhere.
  file(TO_CMAKE_PATH "$ENV{LOCALAPPDATA}/Microsoft/Windows/Fonts" user_fonts)
  set(default_test_font "${user_fonts}/DejaVuSans.ttf")
  if(NOT EXISTS "${default_test_font}")
    set(default_test_font "${system_fonts}/DejaVuSans.ttf")
  endif()
else()
  # Comfortaa's rounded display face (fonts-comfortaa); DejaVu's serif bold where it is missing.
  set(default_game_font /usr/share/fonts/truetype/comfortaa/Comfortaa-Bold.ttf)
  if(NOT EXISTS "${default_game_font}")
    set(default_game_font /usr/share/fonts/truetype/dejavu/DejaVuSerif-Bold.ttf)
  endif()
  set(default_test_font /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf)
endif()
set(OMBRIN_GAME_FONT "${default_game_font}" CACHE FILEPATH "The game's font (installed as PatuaOne-Regular.ttf)")
set(OMBRIN_TEST_FONT "${default_test_font}" CACHE FILEPATH "The tests' font: DejaVu Sans")
# Without the tests' font a Windows machine still builds the deliverables.
if(CMAKE_HOST_WIN32 AND BUILD_TESTING AND NOT EXISTS "${OMBRIN_TEST_FONT}")
  message(WARNING "OMBRIN_TEST_FONT: no DejaVu Sans at ${OMBRIN_TEST_FONT}, so the tests and "
    "benchmarks are not built; give one with -DOMBRIN_TEST_FONT=<path to DejaVuSans.ttf>")
  set(BUILD_TESTING OFF)
endif()
foreach(font OMBRIN_GAME_FONT OMBRIN_TEST_FONT)
  if(NOT EXISTS "${${font}}" AND (BUILD_TESTING OR font STREQUAL "OMBRIN_GAME_FONT"))
    message(FATAL_ERROR "${font}: no font at ${${font}}; give one with -D${font}=<path to a .ttf>")
  endif()
endforeach()
