# Builds one GLSL module into SPIR-V words embedded in a C++ header. Run by fh_spirv_embed:
#   cmake -DGLSLC=... -DSPIRV_OPT=... -DSPIRV_VAL=... -DSPIRV_DIS=... -DSPIRV_AS=...
#         -DSOURCE=file -DWORK=path-prefix -DHEADER=out.h -DNAME=identifier -DENTRY=name
#         -DENV=vulkan1.0 -DDEFINES="A=1|B" -DSCALAR=ON|OFF -DSPECIALIZABLE=ON|OFF -P spirv_embed.cmake
# Steps: glslc -O for the target environment ENV with one -D per define; the entry point renamed
# from "main" to ENTRY (kept when ENTRY is main); spirv-opt -O (stripping debug instructions when
# SPECIALIZABLE); spirv-val; for SPECIALIZABLE modules, a check that no loop and no
# specialisation-constant operation is left. Any failing step stops with its output, so the
# header is never written from a module that did not validate.

function(run_step what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${what} failed for ${SOURCE} (${NAME}):\n${output}")
  endif()
endfunction()

set(defines)
if(DEFINES)
  string(REPLACE "|" ";" define_list "${DEFINES}")
  foreach(define ${define_list})
    list(APPEND defines "-D${define}")
  endforeach()
endif()

set(compiled ${WORK}.glslc.spv)
run_step("glslc" ${GLSLC} -O --target-env=${ENV} ${defines} -o ${compiled} ${SOURCE})

set(named ${compiled})
if(NOT ENTRY STREQUAL "main")
  set(text ${WORK}.spvasm)
  set(named ${WORK}.named.spv)
  run_step("spirv-dis" ${SPIRV_DIS} --raw-id -o ${text} ${compiled})
  file(READ ${text} assembly)
  string(REGEX REPLACE "(OpEntryPoint [A-Za-z]+ %[0-9]+ )\"main\"" "\\1\"${ENTRY}\"" renamed "${assembly}")
  if(renamed STREQUAL assembly)
    message(FATAL_ERROR "${SOURCE} (${NAME}) has no entry point named main to rename to ${ENTRY}")
  endif()
  file(WRITE ${text} "${renamed}")
  run_step("spirv-as" ${SPIRV_AS} --preserve-numeric-ids --target-env ${ENV} -o ${named} ${text})
endif()

# The optimiser validates its input too, with the same layout rules.
set(layout_options)
if(SCALAR)
  set(layout_options --scalar-block-layout)
endif()
set(strip_options)
if(SPECIALIZABLE)
  set(strip_options --strip-debug)
endif()
set(optimized ${WORK}.spv)
run_step("spirv-opt" ${SPIRV_OPT} -O ${strip_options} --target-env=${ENV} ${layout_options} -o ${optimized} ${named})
run_step("spirv-val" ${SPIRV_VAL} --target-env ${ENV} ${layout_options} ${optimized})

if(SPECIALIZABLE)
  set(final_text ${WORK}.final.spvasm)
  run_step("spirv-dis" ${SPIRV_DIS} -o ${final_text} ${optimized})
  file(STRINGS ${final_text} refused REGEX "Op(LoopMerge|SpecConstantOp)( |$)")
  if(refused)
    list(GET refused 0 first)
    message(FATAL_ERROR "${SOURCE} (${NAME}) cannot be specialised at run time: ${first}")
  endif()
endif()

# SPIR-V files are little-endian words; the header holds them as host words (little-endian x86).
file(READ ${optimized} hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR remainder "${hex_length} % 8")
if(hex_length EQUAL 0 OR NOT remainder EQUAL 0)
  message(FATAL_ERROR "${optimized} is not whole 32-bit words")
endif()
string(REGEX REPLACE "(..)(..)(..)(..)" "0x\\4\\3\\2\\1," words "${hex}")
string(REGEX REPLACE "((0x[0-9a-f]+,){8})" "\\1\n    " words "${words}")
get_filename_component(source_name ${SOURCE} NAME)
file(WRITE ${HEADER}.tmp
  "// Generated at build time from ${source_name}: the SPIR-V module's words.\n"
  "#pragma once\n\n#include <cstdint>\n\n"
  "alignas(16) static const uint32_t ${NAME}[] = {\n    ${words}\n};\n")
file(RENAME ${HEADER}.tmp ${HEADER})
