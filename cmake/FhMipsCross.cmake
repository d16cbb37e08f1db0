# The MIPS cross kit of the translator's tests: the corpus's C compiled for the
# console's CPU at each optimisation level, each file linked twice, as a
# reference program that qemu runs and as a relocatable-looking image at a
# fixed console address (with its relocations kept) that the translator reads;
# each image is then turned into C text by the translator itself (a host tool
# run at build time) and compiled into the test program.
#
# 32-bit set (tests/translator/corpus/*.c): o32, image at 0x80400000.
# 64-bit set (tests/translator/corpus64/*.c): n64 with 32-bit symbols, image at
# 0xFFFFFFFF80500000. Debian's MIPS C libraries are MIPS32R2 code, so neither
# set links a C library or the compiler's runtime: what gcc calls of them
# (block copies, the 64-bit shifts of o32 code at -O0) comes from the kit's own
# runtime archive, and no corpus C divides 64-bit values in o32.
#
# CI runs these tests as required: with CI set, configuring without the tools
# (or with them switched off) fails instead of leaving the tests out.

find_program(FH_MIPS_GCC mips-linux-gnu-gcc)
find_program(FH_MIPS_AR mips-linux-gnu-ar)
find_program(FH_MIPS_OBJDUMP mips-linux-gnu-objdump)
find_program(FH_MIPS64_GCC mips64-linux-gnuabi64-gcc)
find_program(FH_MIPS64_AR mips64-linux-gnuabi64-ar)
find_program(FH_QEMU_MIPS qemu-mips)
find_program(FH_QEMU_MIPS64 qemu-mips64)

option(FH_MIPS_CROSS "Build the translator's cross-compiled fixture tests when the MIPS tools are there" ON)
set(FH_MIPS_CROSS_KIT OFF)
set(fh_mips_ci OFF)
if("$ENV{CI}" MATCHES "^([Tt][Rr][Uu][Ee]|1|[Yy][Ee][Ss])$")
  set(fh_mips_ci ON)
endif()
set(fh_mips_packages "gcc-mips-linux-gnu, binutils-mips-linux-gnu, gcc-mips64-linux-gnuabi64 and qemu-user")
if(NOT FH_MIPS_CROSS)
  if(fh_mips_ci)
    message(FATAL_ERROR "MIPS cross kit: switched off (FH_MIPS_CROSS), but CI runs the translator's "
      "cross-compiled corpus tests as required")
  endif()
  message(STATUS "MIPS cross kit: switched off (FH_MIPS_CROSS): the translator's cross-compiled fixture tests are not built")
elseif(FH_MIPS_GCC AND FH_MIPS_AR AND FH_MIPS_OBJDUMP AND FH_MIPS64_GCC AND FH_MIPS64_AR AND FH_QEMU_MIPS
       AND FH_QEMU_MIPS64)
  set(FH_MIPS_CROSS_KIT ON)
  message(STATUS "MIPS cross kit: found (the translator's cross-compiled fixture tests are built)")
elseif(fh_mips_ci)
  message(FATAL_ERROR "MIPS cross kit: not found, and CI runs the translator's cross-compiled corpus tests as "
    "required (${fh_mips_packages} are needed; scripts/setup.sh installs them)")
else()
  message(STATUS "MIPS cross kit: not found (${fh_mips_packages} are needed; scripts/setup.sh installs them): "
    "the translator's cross-compiled fixture tests are not built")
endif()

set(FH_MIPS_FLAGS_COMMON -march=vr4300 -mno-abicalls -fno-pic -G0 -mbranch-likely -mno-check-zero-division
  -ffreestanding -fno-builtin -fno-stack-protector)
set(FH_MIPS32_ABI_FLAGS -mabi=32 -mfp32)
set(FH_MIPS64_ABI_FLAGS -mabi=64 -msym32)
# The benchmark's kernels are built at -O2.
set(FH_MIPS32_FLAGS ${FH_MIPS32_ABI_FLAGS} -O2 ${FH_MIPS_FLAGS_COMMON})
# Every corpus program is built at each of these levels.
set(FH_MIPS_CORPUS_LEVELS O0 O2 O3 Os)
# Corpus files of hand-written assembly only: their code is the same at every
# level, so they are built once, at -O2.
set(FH_MIPS_CORPUS_ASSEMBLY delay_slots jump_register_slots)

# fh_mips_corpus_runtime(compiler ar abi-flags-var level kit-dir out-dir out-var): the kit's
# runtime archive for one ABI and level.
function(fh_mips_corpus_runtime compiler ar abi_var level kit_dir out_dir out_var)
  set(flags ${${abi_var}} -${level} ${FH_MIPS_FLAGS_COMMON})
  string(MD5 tag "${compiler}")
  string(SUBSTRING ${tag} 0 8 tag)
  set(object ${out_dir}/runtime_${tag}_${level}.o)
  set(archive ${out_dir}/runtime_${tag}_${level}.a)
  add_custom_command(OUTPUT ${archive}
    COMMAND ${compiler} ${flags} -I${kit_dir} -c ${kit_dir}/kit/runtime.c -o ${object}
    COMMAND ${CMAKE_COMMAND} -E rm -f ${archive}
    COMMAND ${ar} rcs ${archive} ${object}
    DEPENDS ${kit_dir}/kit/runtime.c ${kit_dir}/kit/corpus.h
    COMMENT "MIPS corpus: kit runtime at -${level}" VERBATIM)
  set(${out_var} ${archive} PARENT_SCOPE)
endfunction()

# fh_mips_corpus_file(compiler abi-flags-var level runtime image-base source out-dir kit-dir extra-include
#                     out-list c-list)
# One corpus source at one level, as `<name>_<level>`: also turns the image into
# C text with the translator (the fh_corpus_to_c tool), appending the file that
# holds it all to c-list.
function(fh_mips_corpus_file compiler abi_var level runtime image_base source out_dir kit_dir extra_include
         out_list c_list)
  get_filename_component(base ${source} NAME_WE)
  get_filename_component(source_dir ${source} DIRECTORY)
  set(name ${base}_${level})
  set(flags ${${abi_var}} -${level} ${FH_MIPS_FLAGS_COMMON})
  set(cases ${source_dir}/${base}_cases.h)
  set(object ${out_dir}/${name}.o)
  set(driver ${out_dir}/${name}.driver.o)
  set(program ${out_dir}/${name}.prog)
  set(image ${out_dir}/${name}.img)
  set(kit_sources ${kit_dir}/kit/corpus.h ${kit_dir}/kit/driver.c ${kit_dir}/kit/syscalls.h ${kit_dir}/kit/image.ld)
  add_custom_command(OUTPUT ${object}
    COMMAND ${compiler} ${flags} -I${kit_dir} -c ${source} -o ${object}
    DEPENDS ${source} ${kit_dir}/kit/corpus.h
    COMMENT "MIPS corpus: compiling ${base}.c at -${level}" VERBATIM)
  add_custom_command(OUTPUT ${program}
    COMMAND ${compiler} ${flags} -I${kit_dir} -I${extra_include} "-DCORPUS_CASES_HEADER=\"${base}_cases.h\""
      -c ${kit_dir}/kit/driver.c -o ${driver}
    # The reference program sits low, where 32-bit symbols reach it.
    COMMAND ${compiler} ${flags} -nostdlib -static -Wl,--build-id=none -Wl,-Ttext-segment=0x10000000 -e __start
      ${object} ${driver} ${runtime} -o ${program}
    DEPENDS ${object} ${cases} ${kit_sources} ${runtime}
    COMMENT "MIPS corpus: reference program ${name}.prog" VERBATIM)
  add_custom_command(OUTPUT ${image}
    COMMAND ${compiler} ${flags} -nostdlib -static -Wl,--build-id=none -Wl,-T,${kit_dir}/kit/image.ld
      -Wl,--defsym=IMAGE_BASE=${image_base} -Wl,--emit-relocs -Wl,-e,0 ${object} ${runtime} -o ${image}
    DEPENDS ${object} ${kit_dir}/kit/image.ld ${runtime}
    COMMENT "MIPS corpus: image ${name}.img" VERBATIM)
  set(c_dir ${out_dir}/${name}_c)
  set(c_text ${c_dir}/${name}_corpus.cpp)
  add_custom_command(OUTPUT ${c_text}
    COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0 $<TARGET_FILE:fh_corpus_to_c> ${image} ${c_dir} ${name}
    DEPENDS fh_corpus_to_c ${image}
    COMMENT "MIPS corpus: ${name}.img as C text" VERBATIM)
  set(${out_list} ${${out_list}} ${program} ${image} PARENT_SCOPE)
  set(${c_list} ${${c_list}} ${c_text} PARENT_SCOPE)
endfunction()

# fh_translator_cross_kit(target): builds the corpus before `target` and tells it
# where everything is; without the kit, drops `target`'s sources under cross/.
# The corpus's kit folder holds the build-time tool and the MIPS runtime, never
# part of `target`. The images built are listed for the tests in the generated
# header "corpus_images.h", one FH_CORPUS_IMAGE(source, level, bits) line each.
function(fh_translator_cross_kit target)
  set(tests_dir ${CMAKE_CURRENT_SOURCE_DIR}/translator)
  get_target_property(sources ${target} SOURCES)
  list(FILTER sources EXCLUDE REGEX "/translator/corpus/kit/")
  if(NOT FH_MIPS_CROSS_KIT)
    list(FILTER sources EXCLUDE REGEX "/translator/cross/")
  endif()
  set_target_properties(${target} PROPERTIES SOURCES "${sources}")
  if(NOT FH_MIPS_CROSS_KIT)
    return()
  endif()
  # The host tool that turns an image into C text through the translator.
  add_executable(fh_corpus_to_c ${tests_dir}/corpus/kit/translate_to_c.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/support/mips_elf.cpp)
  target_include_directories(fh_corpus_to_c PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(fh_corpus_to_c PRIVATE n64kalvo)
  set(out_dir ${CMAKE_CURRENT_BINARY_DIR}/translator_corpus)
  file(MAKE_DIRECTORY ${out_dir})
  set(outputs)
  set(c_texts)
  set(image_list "// Generated by fh_translator_cross_kit: every corpus image this build made.\n")
  file(GLOB corpus32 CONFIGURE_DEPENDS ${tests_dir}/corpus/*.c)
  file(GLOB corpus64 CONFIGURE_DEPENDS ${tests_dir}/corpus64/*.c)
  foreach(level ${FH_MIPS_CORPUS_LEVELS})
    fh_mips_corpus_runtime(${FH_MIPS_GCC} ${FH_MIPS_AR} FH_MIPS32_ABI_FLAGS ${level} ${tests_dir}/corpus ${out_dir}
      runtime32)
    fh_mips_corpus_runtime(${FH_MIPS64_GCC} ${FH_MIPS64_AR} FH_MIPS64_ABI_FLAGS ${level} ${tests_dir}/corpus
      ${out_dir} runtime64)
    foreach(source ${corpus32} ${corpus64})
      get_filename_component(base ${source} NAME_WE)
      if(base IN_LIST FH_MIPS_CORPUS_ASSEMBLY AND NOT level STREQUAL "O2")
        continue()
      endif()
      if(source IN_LIST corpus32)
        fh_mips_corpus_file(${FH_MIPS_GCC} FH_MIPS32_ABI_FLAGS ${level} ${runtime32} 0x80400000 ${source} ${out_dir}
          ${tests_dir}/corpus ${tests_dir}/corpus outputs c_texts)
        string(APPEND image_list "FH_CORPUS_IMAGE(${base}, ${level}, 32)\n")
      else()
        fh_mips_corpus_file(${FH_MIPS64_GCC} FH_MIPS64_ABI_FLAGS ${level} ${runtime64} 0xFFFFFFFF80500000 ${source}
          ${out_dir} ${tests_dir}/corpus ${tests_dir}/corpus64 outputs c_texts)
        string(APPEND image_list "FH_CORPUS_IMAGE(${base}, ${level}, 64)\n")
      endif()
    endforeach()
  endforeach()
  file(GENERATE OUTPUT ${out_dir}/include/corpus_images.h CONTENT "${image_list}")
  add_custom_target(${target}_mips_corpus DEPENDS ${outputs})
  add_dependencies(${target} ${target}_mips_corpus)
  # The C text is compiled as game code is: every float step rounded on its own.
  target_sources(${target} PRIVATE ${c_texts})
  set_source_files_properties(${c_texts} PROPERTIES GENERATED TRUE COMPILE_OPTIONS "-ffp-contract=off;-w")
  # The kit's own check runs these natively to know each row's result; the rest
  # of the corpus holds MIPS assembly.
  set(native ${tests_dir}/corpus/switches.c ${tests_dir}/corpus64/arith64.c)
  target_sources(${target} PRIVATE ${native})
  set_source_files_properties(${native} PROPERTIES COMPILE_OPTIONS "-fno-builtin;-w")
  target_include_directories(${target} PRIVATE ${tests_dir}/corpus ${tests_dir}/corpus64 ${out_dir}/include)
  target_compile_definitions(${target} PRIVATE FH_MIPS_CROSS_KIT=1)
  fh_path_definitions(${target} FH_MIPS_CORPUS_DIR ${out_dir} FH_MIPS_OBJDUMP "${FH_MIPS_OBJDUMP}"
    FH_QEMU_MIPS "${FH_QEMU_MIPS}" FH_QEMU_MIPS64 "${FH_QEMU_MIPS64}")
endfunction()
