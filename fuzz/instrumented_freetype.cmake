# The fuzz preset's FreeType, built from a source tree (OMBRIN_FUZZ_FREETYPE_SOURCE) with the
# fuzzer's coverage and AddressSanitizer: the distribution's library is not instrumented, so
# libFuzzer would see nothing that a font does inside FreeType and keep a corpus of one or two
# fonts. UndefinedBehaviorSanitizer stays out of it: FreeType's own arithmetic is not ours to
# halt on. The library takes the place of Freetype::Freetype.
get_directory_property(ombrin_options COMPILE_OPTIONS)
set_directory_properties(PROPERTIES COMPILE_OPTIONS "-fsanitize=fuzzer-no-link,address;-fno-omit-frame-pointer")
set(FT_DISABLE_ZLIB TRUE CACHE BOOL "" FORCE)
set(FT_DISABLE_BZIP2 TRUE CACHE BOOL "" FORCE)
set(FT_DISABLE_PNG TRUE CACHE BOOL "" FORCE)
set(FT_DISABLE_HARFBUZZ TRUE CACHE BOOL "" FORCE)
set(FT_DISABLE_BROTLI TRUE CACHE BOOL "" FORCE)
set(ombrin_shared_libs "${BUILD_SHARED_LIBS}")
set(BUILD_SHARED_LIBS OFF)
add_subdirectory("${OMBRIN_FUZZ_FREETYPE_SOURCE}" "${CMAKE_BINARY_DIR}/instrumented-freetype" EXCLUDE_FROM_ALL SYSTEM)
set(BUILD_SHARED_LIBS "${ombrin_shared_libs}")
set_directory_properties(PROPERTIES COMPILE_OPTIONS "${ombrin_options}")
add_library(Freetype::Freetype ALIAS freetype)
