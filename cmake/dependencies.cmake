# Third-party libraries, all from Debian packages installed by scripts/install-deps.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(fmt REQUIRED)
pkg_check_modules(ICU REQUIRED IMPORTED_TARGET icu-uc icu-i18n)
pkg_check_modules(XXHASH REQUIRED IMPORTED_TARGET libxxhash)
pkg_check_modules(UCHARDET REQUIRED IMPORTED_TARGET uchardet)
pkg_check_modules(TOMLPP REQUIRED IMPORTED_TARGET tomlplusplus)
pkg_check_modules(RE2 REQUIRED IMPORTED_TARGET re2)
find_package(TBB REQUIRED)

add_library(quorvel_deps INTERFACE)
target_link_libraries(quorvel_deps INTERFACE
  fmt::fmt
  PkgConfig::ICU
  PkgConfig::XXHASH
  PkgConfig::UCHARDET
  PkgConfig::TOMLPP
  PkgConfig::RE2
  TBB::tbb
  Threads::Threads)
