# The Vulkan tests' shaders: each GLSL file here is built to SPIR-V with the project's shader
# build (fh_spirv_modules) and embedded as a header "<name>.spv.h" declaring its bytes as
# `<name>Spirv` (fill.comp gives fillSpirv in fill.spv.h).
function(fh_embed_vulkan_test_shaders target)
  set(source_dir ${CMAKE_CURRENT_FUNCTION_LIST_DIR})
  set(output_dir ${CMAKE_CURRENT_BINARY_DIR}/vulkan_test_shaders)
  file(GLOB shaders CONFIGURE_DEPENDS ${source_dir}/*.vert ${source_dir}/*.frag ${source_dir}/*.comp
    ${source_dir}/*.rgen ${source_dir}/*.rmiss ${source_dir}/*.rchit ${source_dir}/*.rcall)
  fh_spirv_modules(${target} OUTPUT_DIR ${output_dir} SOURCES ${shaders})
  set(headers)
  foreach(shader ${shaders})
    get_filename_component(name ${shader} NAME_WE)
    set(spirv ${output_dir}/${name}.spv)
    set(header ${output_dir}/${name}.spv.h)
    add_custom_command(OUTPUT ${header}
      COMMAND ${CMAKE_COMMAND} -DSPIRV=${spirv} -DHEADER=${header} -DNAME=${name}Spirv
        -P ${source_dir}/spirv_header.cmake
      DEPENDS ${spirv} ${source_dir}/spirv_header.cmake
      COMMENT "Embedding test shader ${name}"
      VERBATIM)
    list(APPEND headers ${header})
  endforeach()
  target_sources(${target} PRIVATE ${headers})
  target_include_directories(${target} PRIVATE ${output_dir})
endfunction()
