# Helpers that give every area the same shape: one static library per area whose
# sources are every .cpp below its folder, one test executable per area.

# fh_area_library(name DIR dir [EXCLUDE files...] [PUBLIC_INCLUDE dirs...] [LIBS libs...])
# An area with no sources yet is an interface library, so dependents link as usual.
# EXCLUDE leaves out files that a library of their own builds.
function(fh_area_library name)
  cmake_parse_arguments(ARG "" "DIR" "EXCLUDE;PUBLIC_INCLUDE;LIBS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${ARG_DIR}/*.cpp ${ARG_DIR}/*.c)
  if(ARG_EXCLUDE)
    list(REMOVE_ITEM sources ${ARG_EXCLUDE})
  endif()
  if(sources)
    add_library(${name} STATIC ${sources})
    set(scope PUBLIC)
  else()
    add_library(${name} INTERFACE)
    set(scope INTERFACE)
  endif()
  target_include_directories(${name} ${scope} ${ARG_PUBLIC_INCLUDE})
  target_link_libraries(${name} ${scope} ${ARG_LIBS})
endfunction()

# Translated game code stays patchable by console address: no inlining between
# game functions, no identical-code folding, every function 16-byte aligned.
function(fh_game_code_options target)
  target_compile_options(${target} PRIVATE -fno-ipa-icf -falign-functions=16 -fno-inline-functions-called-once)
endfunction()

# fh_test_area(area LABEL label LIBS libs...): tests/<area>/*.cpp as one executable.
function(fh_test_area area)
  cmake_parse_arguments(ARG "" "LABEL" "LIBS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${area}/*.cpp)
  if(NOT sources)
    return()
  endif()
  set(exe test_${area})
  add_executable(${exe} ${sources})
  target_link_libraries(${exe} PRIVATE fh_test_support ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${exe}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS ${ARG_LABEL} TIMEOUT 300)
endfunction()
