# The Vulkan tests' shaders: each GLSL file here is compiled to SPIR-V at build time and embedded
# as a header "<file>.spv.h" declaring the bytes as `<name>Spirv` (fill.comp gives fillCompSpirv).
find_program(FH_GLSLC glslc REQUIRED)

function(fh_embed_vulkan_test_shaders target)
  set(source_dir ${CMAKE_CURRENT_FUNCTION_LIST_DIR})
  set(output_dir ${CMAKE_CURRENT_BINARY_DIR}/vulkan_test_shaders)
  file(GLOB shaders CONFIGURE_DEPENDS ${source_dir}/*.vert ${source_dir}/*.frag ${source_dir}/*.comp)
  set(headers)
  foreach(shader ${shaders})
    get_filename_component(file ${shader} NAME)
    string(REPLACE "." ";" parts ${file})
    list(GET parts 0 stem)
    list(GET parts 1 stage)
    string(SUBSTRING ${stage} 0 1 first)
    string(TOUPPER ${first} first)
    string(SUBSTRING ${stage} 1 -1 rest)
    set(name "${stem}${first}${rest}Spirv")
    set(spirv ${output_dir}/${file}.spv)
    set(header ${output_dir}/${file}.spv.h)
    add_custom_command(OUTPUT ${header}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${output_dir}
      COMMAND ${FH_GLSLC} --target-env=vulkan1.2 -o ${spirv} ${shader}
      COMMAND ${CMAKE_COMMAND} -DSPIRV=${spirv} -DHEADER=${header} -DNAME=${name} -P ${source_dir}/spirv_header.cmake
      DEPENDS ${shader} ${source_dir}/spirv_header.cmake
      COMMENT "Compiling test shader ${file}"
      VERBATIM)
    list(APPEND headers ${header})
  endforeach()
  target_sources(${target} PRIVATE ${headers})
  target_include_directories(${target} PRIVATE ${output_dir})
endfunction()
