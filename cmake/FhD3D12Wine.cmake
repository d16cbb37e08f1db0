# The D3D12 backend is Windows code: a cross build with MinGW-w64 compiles it and one test
# program (cmake/d3d12_cross/), and CTest runs that program under Wine, whose D3D12 runs on the
# CPU Vulkan driver. The tools are Debian packages that scripts/setup.sh installs.

option(FH_D3D12_CROSS "Cross-build the D3D12 backend and run its tests under Wine" ON)

# fh_d3d12_wine_tests(SUITES suites...): the cross build as an external project of this build,
# and one CTest entry per test suite of its program (each entry makes one device, which its
# tests share). Wine entries take a lock so that one runs at a time: a Wine process with a
# device takes some gigabytes. Fixtures start Wine's server before them and stop it after.
function(fh_d3d12_wine_tests)
  cmake_parse_arguments(ARG "" "" "SUITES" ${ARGN})
  if(NOT FH_D3D12_CROSS)
    return()
  endif()
  find_program(FH_MINGW_CXX x86_64-w64-mingw32-g++-posix)
  find_program(FH_WINE wine)
  find_program(FH_WINESERVER wineserver)
  if(NOT FH_MINGW_CXX OR NOT FH_WINE OR NOT FH_WINESERVER OR NOT EXISTS /usr/include/directx/d3d12.h)
    message(FATAL_ERROR "The D3D12 cross build needs MinGW-w64 (posix), Wine and the DirectX headers: "
      "run scripts/setup.sh, or configure with -DFH_D3D12_CROSS=OFF.")
  endif()

  include(ExternalProject)
  set(cross_dir ${PROJECT_BINARY_DIR}/d3d12_cross)
  set(FH_WINE_DIR ${PROJECT_BINARY_DIR}/d3d12_wine)
  # Below CTest's time-out, so the wrapper's message says what happened.
  set(FH_WINE_TIME_LIMIT 110)
  set(runner ${FH_WINE_DIR}/wine-run.sh)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/wine-run.sh.in ${runner} @ONLY
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  set(program ${cross_dir}/tests/test_d3d12_wine.exe)
  # The launcher is a list; '|' stands for its separators on the way to the cross build.
  string(REPLACE ";" "|" launcher "${FH_COMPILER_LAUNCHER}")

  ExternalProject_Add(d3d12_cross
    SOURCE_DIR ${PROJECT_SOURCE_DIR}/cmake/d3d12_cross
    BINARY_DIR ${cross_dir}
    CMAKE_GENERATOR Ninja
    LIST_SEPARATOR |
    # No sanitizers: the cross compiler has none, and Wine could not host them.
    CMAKE_ARGS
      -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/mingw-w64-x86_64.cmake
      -DCMAKE_BUILD_TYPE=Release
      -DCMAKE_CXX_FLAGS_RELEASE=-O1
      -DCMAKE_C_FLAGS_RELEASE=-O1
      -DCMAKE_C_COMPILER_LAUNCHER=${launcher}
      -DCMAKE_CXX_COMPILER_LAUNCHER=${launcher}
      -DCMAKE_CROSSCOMPILING_EMULATOR=${runner}
      -DFH_SOURCE_ROOT=${PROJECT_SOURCE_DIR}
    BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR>
    BUILD_ALWAYS ON
    BUILD_BYPRODUCTS ${program}
    INSTALL_COMMAND "")

  set(common LABELS d3d12 RESOURCE_LOCK d3d12_wine TIMEOUT 120)
  add_test(NAME d3d12_wine.start COMMAND ${runner} --server-start)
  set_tests_properties(d3d12_wine.start PROPERTIES FIXTURES_SETUP d3d12_wine ${common})
  add_test(NAME d3d12_wine.stop COMMAND ${runner} --server-stop)
  set_tests_properties(d3d12_wine.stop PROPERTIES FIXTURES_CLEANUP d3d12_wine ${common})
  foreach(suite IN LISTS ARG_SUITES)
    add_test(NAME d3d12_wine.${suite} COMMAND ${runner} ${program} --gtest_filter=${suite}.*)
    set_tests_properties(d3d12_wine.${suite} PROPERTIES FIXTURES_REQUIRED d3d12_wine ${common})
  endforeach()
  string(REPLACE ";" "\\;" suites "${ARG_SUITES}")
  add_test(NAME d3d12_wine.suites
    COMMAND ${CMAKE_COMMAND} -DRUNNER=${runner} -DPROGRAM=${program} -DSUITES=${suites}
      -P ${PROJECT_SOURCE_DIR}/cmake/d3d12_wine_suites.cmake)
  set_tests_properties(d3d12_wine.suites PROPERTIES FIXTURES_REQUIRED d3d12_wine ${common})
endfunction()
