cmake_minimum_required(VERSION 3.25)
# Installs the build into a fresh folder and checks that it is the folder a player gets: the
# five deliverables, data/Ombrin with the game's files, the third-party notices with the licence
# texts of what is linked in and of the font, and nothing else (no tests, no import libraries,
# no fixtures). cmake -DBUILD_DIR=... -DPREFIX=... [-DCONFIG=...] -P check_install.cmake
# CONFIG names the configuration to install; a multi-config build has no default that was built.
file(REMOVE_RECURSE "${PREFIX}")
set(config)
if(CONFIG)
  set(config --config "${CONFIG}")
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}" ${config}
  RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${result}")
endif()

file(GLOB_RECURSE installed RELATIVE "${PREFIX}" "${PREFIX}/*")
set(expected Tarnwick.exe Brantor.exe Glimmet.exe Fernhold.dll Sorrelin.dll
  data/Ombrin/level data/Ombrin/en data/Ombrin/fr data/Ombrin/quad.mesh data/Ombrin/bonhomme.glb
  data/Ombrin/PatuaOne-Regular.ttf data/Ombrin/shaders/water.hlsl data/Ombrin/shaders/water.glsl
  data/Ombrin/textures/bateau.png
  THIRD-PARTY-NOTICES.txt licenses/FreeType-FTL.txt licenses/libpng-LICENSE.txt
  licenses/zlib-LICENSE.txt licenses/utf8proc-LICENSE.md)
set(problems)
foreach(f ${expected})
  if(NOT f IN_LIST installed)
    list(APPEND problems "missing: ${f}")
  endif()
endforeach()
if(NOT installed MATCHES "(^|;)licenses/font-[^;]+")
  list(APPEND problems "missing: the game font's licence, licenses/font-*")
endif()
foreach(f ${installed})
  # The assets, the licence texts, and libraries a build with DLL dependencies (vcpkg's, say) brings along.
  if(f MATCHES "^data/Ombrin/" OR f MATCHES "^licenses/[^/]+$" OR (f MATCHES "^[^/]+\\.dll$" AND NOT f MATCHES "test"))
    continue()
  endif()
  if(NOT f IN_LIST expected)
    list(APPEND problems "not for players: ${f}")
  endif()
endforeach()
if(problems)
  list(JOIN problems "\n  " text)
  message(FATAL_ERROR "The installed folder is not the shippable one:\n  ${text}")
endif()
list(LENGTH installed n)
message(STATUS "${n} files installed in ${PREFIX}")
