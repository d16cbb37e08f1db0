# Every dependency is a Debian package installed by scripts/setup.sh.
find_package(Threads REQUIRED)
find_package(SDL2 REQUIRED)
find_package(nlohmann_json REQUIRED)
find_package(fmt REQUIRED)
find_package(asmjit REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(XXHASH REQUIRED IMPORTED_TARGET libxxhash)
pkg_check_modules(ZSTD REQUIRED IMPORTED_TARGET libzstd)
pkg_check_modules(STB REQUIRED IMPORTED_TARGET stb)
# zlib inflates and checks the compressed entries of zip archives (texture packs, packed mods),
# which the project's own reader reads; libzip only writes archives, for the tests and benchmarks.
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
find_package(ZLIB REQUIRED)
# The renderer's tools UI.
pkg_check_modules(IMGUI REQUIRED IMPORTED_TARGET imgui)
# The options menu's typeface.
find_file(FH_MENU_FONT DejaVuSans-Bold.ttf PATHS /usr/share/fonts/truetype/dejavu NO_DEFAULT_PATH REQUIRED)

add_library(fh_concurrentqueue INTERFACE)
target_include_directories(fh_concurrentqueue SYSTEM INTERFACE /usr/include/concurrentqueue)

if(FH_BUILD_TESTS)
  find_package(GTest REQUIRED)
  # An independent RNC decoder the kernel tests check the game's decoders against.
  pkg_check_modules(ANCIENT REQUIRED IMPORTED_TARGET libancient)
endif()
if(FH_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()
