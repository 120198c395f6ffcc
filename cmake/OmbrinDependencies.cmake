# Third-party libraries, found the same way on the host and in the MinGW cross build.
find_package(ZLIB REQUIRED)
find_package(PNG REQUIRED)
find_package(Freetype REQUIRED)
find_package(utf8proc REQUIRED)
find_package(GTest REQUIRED)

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
  target_include_directories(ombrin_directx_headers SYSTEM BEFORE INTERFACE
    "${DIRECTX_HEADERS_DIR}" "${DXGUIDS_DIR}")
endif()

# Fonts come from Debian font packages, outside the cross build's find root.
find_file(OMBRIN_TEST_FONT DejaVuSans.ttf PATHS /usr/share/fonts/truetype/dejavu
  NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
