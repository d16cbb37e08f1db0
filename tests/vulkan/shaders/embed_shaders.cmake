# The Vulkan tests' shaders: each GLSL file here is built and embedded with the project's shader
# build (fh_spirv_embed), keeping glslc's entry point "main": fill.comp gives fillSpirv in
# fill.spv.h.
function(fh_embed_vulkan_test_shaders target)
  set(source_dir ${CMAKE_CURRENT_FUNCTION_LIST_DIR})
  file(GLOB shaders CONFIGURE_DEPENDS ${source_dir}/*.vert ${source_dir}/*.frag ${source_dir}/*.comp
    ${source_dir}/*.rgen ${source_dir}/*.rmiss ${source_dir}/*.rchit ${source_dir}/*.rcall)
  foreach(shader ${shaders})
    get_filename_component(name ${shader} NAME_WE)
    fh_spirv_embed(${target} NAME ${name} SOURCE ${shader} ENTRY main
      OUTPUT_DIR ${CMAKE_CURRENT_BINARY_DIR}/vulkan_test_shaders)
  endforeach()
endfunction()
