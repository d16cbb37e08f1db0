# SPIR-V at build time. The renderer's SPIR-V parser needs the opcode numbers of the SPIR-V headers
# and opcode names generated from their grammar; tests and benchmarks compile their GLSL and
# assembly fixtures with the SPIR-V tools (never linked into the program).

find_path(FH_SPIRV_HEADERS_DIR spirv/unified1/spirv.hpp11 REQUIRED)
set(FH_SPIRV_GRAMMAR ${FH_SPIRV_HEADERS_DIR}/spirv/unified1/spirv.core.grammar.json)
set(FH_SPIRV_NAMES_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/spirv_opcode_names.cmake)

# Adds the generated opcode-name function to `target`.
function(fh_spirv_opcode_names target)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/shaders/spirv_opcode_names.cpp)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DGRAMMAR=${FH_SPIRV_GRAMMAR} -DOUTPUT=${out} -P ${FH_SPIRV_NAMES_SCRIPT}
    DEPENDS ${FH_SPIRV_GRAMMAR} ${FH_SPIRV_NAMES_SCRIPT}
    COMMENT "Generating SPIR-V opcode names")
  target_sources(${target} PRIVATE ${out})
endfunction()

# The program embeds its shaders, so the SPIR-V tools are needed by every build.
find_program(FH_GLSLC glslc REQUIRED)
find_program(FH_SPIRV_AS spirv-as REQUIRED)
find_program(FH_SPIRV_DIS spirv-dis REQUIRED)
find_program(FH_SPIRV_OPT spirv-opt REQUIRED)
find_program(FH_SPIRV_VAL spirv-val REQUIRED)

# fh_spirv_target_env(extension variable): the Vulkan target environment of a GLSL stage file.
# Ray-tracing stages need SPIR-V 1.4 or later: Vulkan 1.2's (1.5) is the newest the renderer's API
# version takes; every other stage is built for Vulkan 1.0.
function(fh_spirv_target_env ext variable)
  set(env vulkan1.0)
  if(ext MATCHES "^\\.(rgen|rmiss|rchit|rahit|rint|rcall)$")
    set(env vulkan1.2)
  endif()
  set(${variable} ${env} PARENT_SCOPE)
endfunction()

# fh_spirv_modules(target OUTPUT_DIR dir SOURCES files...): builds each source into
# dir/<name>.spv before `target`: GLSL stage files (.comp, .vert, .frag, and the ray-tracing
# .rgen, .rmiss, .rchit, .rahit, .rint, .rcall) with glslc -O, as the renderer's own modules are
# built, and .spvasm assembly with spirv-as. Names must be unique.
function(fh_spirv_modules target)
  cmake_parse_arguments(ARG "" "OUTPUT_DIR" "SOURCES" ${ARGN})
  set(outputs)
  foreach(src ${ARG_SOURCES})
    get_filename_component(name ${src} NAME_WE)
    get_filename_component(ext ${src} LAST_EXT)
    set(out ${ARG_OUTPUT_DIR}/${name}.spv)
    if(ext STREQUAL ".spvasm")
      add_custom_command(OUTPUT ${out}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${ARG_OUTPUT_DIR}
        COMMAND ${FH_SPIRV_AS} --preserve-numeric-ids --target-env vulkan1.0 -o ${out} ${src}
        DEPENDS ${src} COMMENT "Assembling ${name}.spv")
    else()
      fh_spirv_target_env(${ext} env)
      add_custom_command(OUTPUT ${out}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${ARG_OUTPUT_DIR}
        COMMAND ${FH_GLSLC} -O --target-env=${env} -o ${out} ${src}
        DEPENDS ${src} COMMENT "Compiling ${name}.spv")
    endif()
    list(APPEND outputs ${out})
  endforeach()
  add_custom_target(${target}_spirv DEPENDS ${outputs})
  add_dependencies(${target} ${target}_spirv)
endfunction()

# fh_spirv_embed(target NAME name SOURCE file [ENTRY entry] [DEFINES defs...] [SCALAR_BLOCK_LAYOUT]
#                [SPECIALIZABLE] [OUTPUT_DIR dir])
# Builds one GLSL stage file into a module embedded in `target`: glslc -O for its target
# environment (fh_spirv_target_env) with a -D per define, the entry point named ENTRY (by default
# VSMain, PSMain or CSMain for .vert, .frag and .comp; "main" keeps glslc's name, the default of
# the ray-tracing stages), spirv-opt, then spirv-val (with
# SCALAR_BLOCK_LAYOUT when the module's buffers use the scalar layout). SPECIALIZABLE modules are
# the ones the renderer's own specializer rewrites at run time: their debug instructions are
# stripped, and one that still holds a loop or a specialisation-constant operation fails the
# build, since the specializer can fold neither. The words land in
# <dir>/<name>.spv.h as `alignas(16) static const uint32_t <name>Spirv[]`, the folder being on
# the target's include path (default <binary dir>/embedded_shaders). A module that fails to
# compile or validate fails the build. The .glsl files beside the source are its includes.
function(fh_spirv_embed target)
  cmake_parse_arguments(ARG "SCALAR_BLOCK_LAYOUT;SPECIALIZABLE" "NAME;SOURCE;ENTRY;OUTPUT_DIR" "DEFINES" ${ARGN})
  if(NOT ARG_NAME OR NOT ARG_SOURCE)
    message(FATAL_ERROR "fh_spirv_embed needs NAME and SOURCE")
  endif()
  if(NOT ARG_OUTPUT_DIR)
    set(ARG_OUTPUT_DIR ${CMAKE_CURRENT_BINARY_DIR}/embedded_shaders)
  endif()
  get_filename_component(source ${ARG_SOURCE} ABSOLUTE)
  get_filename_component(source_dir ${source} DIRECTORY)
  get_filename_component(ext ${source} LAST_EXT)
  if(NOT ARG_ENTRY)
    if(ext STREQUAL ".vert")
      set(ARG_ENTRY VSMain)
    elseif(ext STREQUAL ".frag")
      set(ARG_ENTRY PSMain)
    elseif(ext STREQUAL ".comp")
      set(ARG_ENTRY CSMain)
    else()
      set(ARG_ENTRY main)
    endif()
  endif()
  fh_spirv_target_env(${ext} env)
  string(REPLACE ";" "|" defines "${ARG_DEFINES}")
  set(scalar OFF)
  if(ARG_SCALAR_BLOCK_LAYOUT)
    set(scalar ON)
  endif()
  set(specializable OFF)
  if(ARG_SPECIALIZABLE)
    set(specializable ON)
  endif()
  file(GLOB includes CONFIGURE_DEPENDS ${source_dir}/*.glsl)
  set(header ${ARG_OUTPUT_DIR}/${ARG_NAME}.spv.h)
  set(script ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/spirv_embed.cmake)
  add_custom_command(OUTPUT ${header}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${ARG_OUTPUT_DIR}
    COMMAND ${CMAKE_COMMAND} -DGLSLC=${FH_GLSLC} -DSPIRV_OPT=${FH_SPIRV_OPT} -DSPIRV_VAL=${FH_SPIRV_VAL}
      -DSPIRV_DIS=${FH_SPIRV_DIS} -DSPIRV_AS=${FH_SPIRV_AS} -DSOURCE=${source}
      -DWORK=${ARG_OUTPUT_DIR}/${ARG_NAME} -DHEADER=${header} -DNAME=${ARG_NAME}Spirv -DENTRY=${ARG_ENTRY}
      -DENV=${env} -DDEFINES=${defines} -DSCALAR=${scalar} -DSPECIALIZABLE=${specializable} -P ${script}
    DEPENDS ${source} ${includes} ${script}
    COMMENT "Building embedded shader ${ARG_NAME}"
    VERBATIM)
  target_sources(${target} PRIVATE ${header})
  target_include_directories(${target} PRIVATE ${ARG_OUTPUT_DIR})
endfunction()
