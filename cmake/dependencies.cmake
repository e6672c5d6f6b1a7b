# Third-party libraries, all from Debian packages installed by scripts/install-deps. Each module
# names the ones it uses (LIBS in its CMakeLists.txt).
#
# Optimised builds link the libraries of this list from their archives; every other library stays
# shared. A library that a shared library the program loads also links must stay shared, or the
# process holds two copies of it: ICU, zlib, bzip2, xz (liblzma) and zstd are linked by libarchive,
# librsvg, qpdf or libheif, which the archive, image and PDF modes load. The README's Modules
# section says why each library of the list is there.
set(QUORVEL_STATIC_LIBRARIES crypto re2 sqlite3 uchardet xxhash yaml)
set(quorvel_link_static OFF)
if(NOT QUORVEL_SANITIZE AND NOT QUORVEL_FUZZ AND NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
  set(quorvel_link_static ON)
endif()

# The searches below keep what they found in the cache; a build folder configured before, with
# another list or for another kind of build searches again.
set(quorvel_link_choice "${quorvel_link_static}:${QUORVEL_STATIC_LIBRARIES}")
if(NOT "${QUORVEL_LINK_CHOICE}" STREQUAL "${quorvel_link_choice}")
  get_cmake_property(quorvel_cached CACHE_VARIABLES)
  foreach(variable IN LISTS quorvel_cached)
    if(variable MATCHES "^(pkgcfg_lib_|__pkg_config_|ZLIB_LIBRARY|BZIP2_LIBRAR|SQLite3_LIBRARY|OPENSSL_|_OPENSSL_)")
      unset(${variable} CACHE)
    endif()
  endforeach()
endif()
set(QUORVEL_LINK_CHOICE "${quorvel_link_choice}" CACHE INTERNAL "the static list the cached searches were made for")

set(quorvel_shared_suffixes ${CMAKE_FIND_LIBRARY_SUFFIXES})
# Makes the next search find library NAME's archive when NAME is linked statically, else the
# shared library.
macro(quorvel_library_kind name)
  if(quorvel_link_static AND "${name}" IN_LIST QUORVEL_STATIC_LIBRARIES)
    set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
  else()
    set(CMAKE_FIND_LIBRARY_SUFFIXES ${quorvel_shared_suffixes})
  endif()
endmacro()

find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
quorvel_library_kind(fmt)
find_package(fmt REQUIRED)
# fmt is linked shared everywhere; every file says so, also those of modules that do not link it,
# so that the one precompiled header of the modules is valid in all of them.
get_target_property(QUORVEL_FMT_DEFINITIONS fmt::fmt INTERFACE_COMPILE_DEFINITIONS)
if(QUORVEL_FMT_DEFINITIONS)
  add_compile_definitions(${QUORVEL_FMT_DEFINITIONS})
endif()
quorvel_library_kind(icu)
pkg_check_modules(ICU REQUIRED IMPORTED_TARGET icu-uc icu-i18n)
quorvel_library_kind(xxhash)
pkg_check_modules(XXHASH REQUIRED IMPORTED_TARGET libxxhash)
quorvel_library_kind(uchardet)
pkg_check_modules(UCHARDET REQUIRED IMPORTED_TARGET uchardet)
quorvel_library_kind(tomlplusplus)
pkg_check_modules(TOMLPP REQUIRED IMPORTED_TARGET tomlplusplus)
quorvel_library_kind(re2)
pkg_check_modules(RE2 REQUIRED IMPORTED_TARGET re2)
quorvel_library_kind(tbb)
find_package(TBB REQUIRED)
quorvel_library_kind(zlib)
find_package(ZLIB REQUIRED)
quorvel_library_kind(bzip2)
find_package(BZip2 REQUIRED)
quorvel_library_kind(lzma)
pkg_check_modules(LZMA REQUIRED IMPORTED_TARGET liblzma)
quorvel_library_kind(zstd)
pkg_check_modules(ZSTD REQUIRED IMPORTED_TARGET libzstd)
quorvel_library_kind(isal)
pkg_check_modules(ISAL REQUIRED IMPORTED_TARGET libisal)
quorvel_library_kind(brotli)
pkg_check_modules(BROTLIDEC REQUIRED IMPORTED_TARGET libbrotlidec)
pkg_check_modules(BROTLIENC REQUIRED IMPORTED_TARGET libbrotlienc)
quorvel_library_kind(lz4)
pkg_check_modules(LZ4 REQUIRED IMPORTED_TARGET liblz4)
quorvel_library_kind(crypto)
find_package(OpenSSL REQUIRED)
quorvel_library_kind(sqlite3)
find_package(SQLite3 REQUIRED)
quorvel_library_kind(oniguruma)
pkg_check_modules(ONIG REQUIRED IMPORTED_TARGET oniguruma)
quorvel_library_kind(yaml)
pkg_check_modules(LIBYAML REQUIRED IMPORTED_TARGET yaml-0.1)
quorvel_library_kind(qpdf)
pkg_check_modules(QPDF REQUIRED IMPORTED_TARGET libqpdf)
quorvel_library_kind(snappy)
find_package(Snappy REQUIRED)
set(CMAKE_FIND_LIBRARY_SUFFIXES ${quorvel_shared_suffixes})
# RAR members no decoder of ours reads; opened on first use (below), and zlib, bzip2, xz and zstd
# stay shared as it loads them itself.
pkg_check_modules(LIBARCHIVE REQUIRED IMPORTED_TARGET libarchive)
find_package(Python3 REQUIRED COMPONENTS Interpreter)

# Images: the decoders of the formats not read by hand, the SVG renderer with its fonts, and the
# platform decoder's stand-ins (HEIF and camera raw).
pkg_check_modules(LIBDEFLATE REQUIRED IMPORTED_TARGET libdeflate)
pkg_check_modules(LIBPNG REQUIRED IMPORTED_TARGET libpng)
pkg_check_modules(LIBJPEG REQUIRED IMPORTED_TARGET libjpeg)
pkg_check_modules(LIBGIF REQUIRED IMPORTED_TARGET libgif)
pkg_check_modules(LIBWEBP REQUIRED IMPORTED_TARGET libwebp libwebpdemux)
pkg_check_modules(LIBTIFF REQUIRED IMPORTED_TARGET libtiff-4)
pkg_check_modules(OPENEXR REQUIRED IMPORTED_TARGET OpenEXR)
pkg_check_modules(RSVG REQUIRED IMPORTED_TARGET librsvg-2.0 cairo fontconfig gio-2.0)
pkg_check_modules(LIBHEIF REQUIRED IMPORTED_TARGET libheif)
pkg_check_modules(LIBRAW REQUIRED IMPORTED_TARGET libraw_r)
# The SVG renderer, libtiff, the HEIF and camera raw decoders and libarchive are opened on first
# use (their libraries and the ones they bring cost every start-up otherwise): only their headers
# are linked, with the loader. The tests that write TIFF files link libtiff.
function(quorvel_headers_only target prefix)
  add_library(${target} INTERFACE IMPORTED)
  set_target_properties(${target} PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${${prefix}_INCLUDE_DIRS}"
    INTERFACE_COMPILE_OPTIONS "${${prefix}_CFLAGS_OTHER}"
    INTERFACE_LINK_LIBRARIES "${CMAKE_DL_LIBS}")
endfunction()
quorvel_headers_only(quorvel::rsvg_headers RSVG)
quorvel_headers_only(quorvel::heif_headers LIBHEIF)
quorvel_headers_only(quorvel::tiff_headers LIBTIFF)
quorvel_headers_only(quorvel::raw_headers LIBRAW)
quorvel_headers_only(quorvel::archive_headers LIBARCHIVE)
