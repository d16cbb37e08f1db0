# The MIPS cross kit of the translator's tests: the corpus's C compiled for the
# console's CPU, each file linked twice, as a reference program that qemu runs
# and as a relocatable-looking image at a fixed console address (with its
# relocations kept) that the translator reads. Without the tools the tests that
# need them are left out of the test program, and configure says so.
#
# 32-bit set (tests/translator/corpus/*.c): o32, image at 0x80400000.
# 64-bit set (tests/translator/corpus64/*.c): n64 with 32-bit symbols, image at
# 0xFFFFFFFF80500000. Debian's MIPS C libraries are MIPS32R2 code, so neither
# set links a C library or the compiler's runtime: no 64-bit division in o32 C.

find_program(FH_MIPS_GCC mips-linux-gnu-gcc)
find_program(FH_MIPS_OBJDUMP mips-linux-gnu-objdump)
find_program(FH_MIPS64_GCC mips64-linux-gnuabi64-gcc)
find_program(FH_QEMU_MIPS qemu-mips)
find_program(FH_QEMU_MIPS64 qemu-mips64)

option(FH_MIPS_CROSS "Build the translator's cross-compiled fixture tests when the MIPS tools are there" ON)
set(FH_MIPS_CROSS_KIT OFF)
if(NOT FH_MIPS_CROSS)
  message(STATUS "MIPS cross kit: switched off (FH_MIPS_CROSS): the translator's cross-compiled fixture tests are not built")
elseif(FH_MIPS_GCC AND FH_MIPS_OBJDUMP AND FH_MIPS64_GCC AND FH_QEMU_MIPS AND FH_QEMU_MIPS64)
  set(FH_MIPS_CROSS_KIT ON)
  message(STATUS "MIPS cross kit: found (the translator's cross-compiled fixture tests are built)")
else()
  message(STATUS "MIPS cross kit: not found (gcc-mips-linux-gnu, binutils-mips-linux-gnu, gcc-mips64-linux-gnuabi64 "
    "and qemu-user are needed; scripts/setup.sh installs them): the translator's cross-compiled fixture tests are not built")
endif()

set(FH_MIPS_FLAGS_COMMON -march=vr4300 -mno-abicalls -fno-pic -G0 -O2 -mbranch-likely -mno-check-zero-division
  -ffreestanding -fno-builtin -fno-stack-protector)
set(FH_MIPS32_FLAGS -mabi=32 -mfp32 ${FH_MIPS_FLAGS_COMMON})
set(FH_MIPS64_FLAGS -mabi=64 -msym32 -fno-jump-tables ${FH_MIPS_FLAGS_COMMON})

# fh_mips_corpus_file(compiler flags-var image-base source out-dir kit-dir extra-include out-list)
function(fh_mips_corpus_file compiler flags_var image_base source out_dir kit_dir extra_include out_list)
  get_filename_component(name ${source} NAME_WE)
  get_filename_component(source_dir ${source} DIRECTORY)
  set(flags ${${flags_var}})
  set(cases ${source_dir}/${name}_cases.h)
  set(object ${out_dir}/${name}.o)
  set(driver ${out_dir}/${name}.driver.o)
  set(program ${out_dir}/${name}.prog)
  set(image ${out_dir}/${name}.img)
  set(kit_sources ${kit_dir}/kit/corpus.h ${kit_dir}/kit/driver.c ${kit_dir}/kit/image.ld)
  add_custom_command(OUTPUT ${object}
    COMMAND ${compiler} ${flags} -I${kit_dir} -c ${source} -o ${object}
    DEPENDS ${source} ${kit_dir}/kit/corpus.h
    COMMENT "MIPS corpus: compiling ${name}.c" VERBATIM)
  add_custom_command(OUTPUT ${program}
    COMMAND ${compiler} ${flags} -I${kit_dir} -I${extra_include} "-DCORPUS_CASES_HEADER=\"${name}_cases.h\""
      -c ${kit_dir}/kit/driver.c -o ${driver}
    # The reference program sits low, where 32-bit symbols reach it.
    COMMAND ${compiler} ${flags} -nostdlib -static -Wl,--build-id=none -Wl,-Ttext-segment=0x10000000 -e __start
      ${object} ${driver} -o ${program}
    DEPENDS ${object} ${cases} ${kit_sources}
    COMMENT "MIPS corpus: reference program ${name}.prog" VERBATIM)
  add_custom_command(OUTPUT ${image}
    COMMAND ${compiler} ${flags} -nostdlib -static -Wl,--build-id=none -Wl,-T,${kit_dir}/kit/image.ld
      -Wl,--defsym=IMAGE_BASE=${image_base} -Wl,--emit-relocs -Wl,-e,0 ${object} -o ${image}
    DEPENDS ${object} ${kit_dir}/kit/image.ld
    COMMENT "MIPS corpus: image ${name}.img" VERBATIM)
  set(${out_list} ${${out_list}} ${program} ${image} PARENT_SCOPE)
endfunction()

# fh_translator_cross_kit(target): builds the corpus before `target` and tells it
# where everything is; without the kit, drops `target`'s sources under cross/.
function(fh_translator_cross_kit target)
  set(tests_dir ${CMAKE_CURRENT_SOURCE_DIR}/translator)
  if(NOT FH_MIPS_CROSS_KIT)
    get_target_property(sources ${target} SOURCES)
    list(FILTER sources EXCLUDE REGEX "/translator/cross/")
    set_target_properties(${target} PROPERTIES SOURCES "${sources}")
    return()
  endif()
  set(out_dir ${CMAKE_CURRENT_BINARY_DIR}/translator_corpus)
  file(MAKE_DIRECTORY ${out_dir})
  set(outputs)
  file(GLOB corpus32 CONFIGURE_DEPENDS ${tests_dir}/corpus/*.c)
  file(GLOB corpus64 CONFIGURE_DEPENDS ${tests_dir}/corpus64/*.c)
  foreach(source ${corpus32})
    fh_mips_corpus_file(${FH_MIPS_GCC} FH_MIPS32_FLAGS 0x80400000 ${source} ${out_dir} ${tests_dir}/corpus
      ${tests_dir}/corpus outputs)
  endforeach()
  foreach(source ${corpus64})
    fh_mips_corpus_file(${FH_MIPS64_GCC} FH_MIPS64_FLAGS 0xFFFFFFFF80500000 ${source} ${out_dir}
      ${tests_dir}/corpus ${tests_dir}/corpus64 outputs)
  endforeach()
  add_custom_target(${target}_mips_corpus DEPENDS ${outputs})
  add_dependencies(${target} ${target}_mips_corpus)
  # The host harness runs the same C natively to know each row's result.
  target_sources(${target} PRIVATE ${corpus32} ${corpus64})
  set_source_files_properties(${corpus32} ${corpus64} PROPERTIES COMPILE_OPTIONS "-fno-builtin;-w")
  target_include_directories(${target} PRIVATE ${tests_dir}/corpus ${tests_dir}/corpus64)
  target_compile_definitions(${target} PRIVATE FH_MIPS_CROSS_KIT=1
    FH_MIPS_CORPUS_DIR="${out_dir}" FH_MIPS_OBJDUMP="${FH_MIPS_OBJDUMP}"
    FH_QEMU_MIPS="${FH_QEMU_MIPS}" FH_QEMU_MIPS64="${FH_QEMU_MIPS64}")
endfunction()
