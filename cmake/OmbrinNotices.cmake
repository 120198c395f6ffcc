# The licence texts that go with the installed folder, under licenses/, and THIRD-PARTY-NOTICES.txt
# beside the programs naming them. FreeType, libpng, zlib and utf8proc are linked into the
# programs, the game font is copied into data/Ombrin, and a static MinGW-w64 build links in the
# MinGW-w64 runtime, winpthreads, libgcc and libstdc++. The texts are taken from the machine:
# the sources tools/setup-deps cross-builds from, Debian's /usr/share/doc/*/copyright, or
# vcpkg's share/<port>/copyright. A text that is missing is said at configure time.

set(_deps_src "${OMBRIN_DEPS_PREFIX}/../work/src")
set(_doc /usr/share/doc)
set(_vcpkg "${VCPKG_INSTALLED_DIR}/${VCPKG_TARGET_TRIPLET}/share")
set(OMBRIN_NOTICE_FILES "" CACHE INTERNAL "")

# Installs the first of the candidates (glob patterns) that exists as licenses/NAME.
function(ombrin_notice name)
  foreach(pattern ${ARGN})
    file(GLOB found LIST_DIRECTORIES false "${pattern}")
    if(found)
      list(GET found 0 found)
      install(FILES "${found}" DESTINATION licenses RENAME "${name}")
      set(OMBRIN_NOTICE_FILES "${OMBRIN_NOTICE_FILES};licenses/${name}" CACHE INTERNAL "")
      return()
    endif()
  endforeach()
  message(WARNING "No licence text for licenses/${name} on this machine (looked for: ${ARGN}); "
    "the installed folder will lack it")
endfunction()

# FreeType is offered under the FTL or the GPLv2; the folder ships under the FTL.
ombrin_notice(FreeType-FTL.txt "${_deps_src}/freetype-*/docs/FTL.TXT" "${_vcpkg}/freetype/copyright"
  "${_doc}/libfreetype6/copyright")
ombrin_notice(libpng-LICENSE.txt "${_deps_src}/libpng1.6-*/LICENSE" "${_vcpkg}/libpng/copyright"
  "${_doc}/libpng16-16/copyright")
ombrin_notice(zlib-LICENSE.txt "${_vcpkg}/zlib/copyright" "${_doc}/libz-mingw-w64-dev/copyright"
  "${_doc}/zlib1g/copyright")
ombrin_notice(utf8proc-LICENSE.md "${_deps_src}/utf8proc-*/LICENSE.md" "${_vcpkg}/utf8proc/copyright"
  "${_doc}/libutf8proc2/copyright")

# The game font: its package's notice on Debian, or a licence file beside the font.
get_filename_component(_font_dir "${OMBRIN_GAME_FONT}" DIRECTORY)
get_filename_component(_font_name "${OMBRIN_GAME_FONT}" NAME_WE)
if(OMBRIN_GAME_FONT MATCHES "[Cc]omfortaa")
  set(OMBRIN_FONT_NOTICE "Comfortaa Bold, by Johan Aakerlund, under the SIL Open Font License 1.1")
  ombrin_notice(font-Comfortaa-OFL.txt "${_doc}/fonts-comfortaa/copyright" "${_font_dir}/OFL*.txt")
elseif(OMBRIN_GAME_FONT MATCHES "DejaVu")
  set(OMBRIN_FONT_NOTICE "${_font_name} from the DejaVu fonts, under the Bitstream Vera and DejaVu licence")
  ombrin_notice(font-DejaVu-LICENSE.txt "${_doc}/fonts-dejavu-core/copyright" "${_font_dir}/LICENSE*")
else()
  set(OMBRIN_FONT_NOTICE "${_font_name} (${OMBRIN_GAME_FONT}); check that its licence lets it be given away")
  ombrin_notice(font-LICENSE.txt "${_font_dir}/OFL*.txt" "${_font_dir}/LICENSE*" "${_font_dir}/COPYING*")
endif()

# What -static brings into every program and library of the MinGW-w64 build.
if(MINGW)
  ombrin_notice(mingw-w64-runtime-and-winpthreads.txt "${_doc}/mingw-w64-x86-64-dev/copyright"
    "${_doc}/mingw-w64-common/copyright")
  ombrin_notice(gcc-runtime-libgcc-libstdc++.txt "${_doc}/gcc-mingw-w64-base/copyright")
  ombrin_notice(GPL-3.txt /usr/share/common-licenses/GPL-3)
endif()

configure_file("${CMAKE_CURRENT_LIST_DIR}/THIRD-PARTY-NOTICES.txt.in"
  "${CMAKE_BINARY_DIR}/THIRD-PARTY-NOTICES.txt" @ONLY)
install(FILES "${CMAKE_BINARY_DIR}/THIRD-PARTY-NOTICES.txt" DESTINATION .)
