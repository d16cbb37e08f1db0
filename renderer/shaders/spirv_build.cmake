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

if(FH_BUILD_TESTS OR FH_BUILD_BENCH)
  find_program(FH_GLSLC glslc REQUIRED)
  find_program(FH_SPIRV_AS spirv-as REQUIRED)
  find_program(FH_SPIRV_VAL spirv-val REQUIRED)
endif()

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
      # Ray-tracing stages need SPIR-V 1.4 or later: Vulkan 1.2's (1.5) is the newest the
      # renderer's API version takes.
      set(env vulkan1.0)
      if(ext MATCHES "^\\.(rgen|rmiss|rchit|rahit|rint|rcall)$")
        set(env vulkan1.2)
      endif()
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
