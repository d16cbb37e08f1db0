# The renderer's embedded shaders: one module per pipeline shader, variants by define.
function(fh_renderer_shaders target)
  set(glsl ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/glsl)
  fh_spirv_embed(${target} NAME fullScreenVertex SOURCE ${glsl}/fullscreen.vert)
  fh_spirv_embed(${target} NAME bicubicScaling SOURCE ${glsl}/bicubic_scaling.comp)
  fh_spirv_embed(${target} NAME boxFilter SOURCE ${glsl}/box_filter.comp)
  fh_spirv_embed(${target} NAME idleCompute SOURCE ${glsl}/idle.comp)
  fh_spirv_embed(${target} NAME fbChangesReset SOURCE ${glsl}/fb_changes_reset.comp)
  fh_spirv_embed(${target} NAME fbChangesDecodeCompare SOURCE ${glsl}/fb_changes_decode.comp DEFINES COMPARE)
  fh_spirv_embed(${target} NAME fbChangesDecode SOURCE ${glsl}/fb_changes_decode.comp)
  fh_spirv_embed(${target} NAME fbReinterpret SOURCE ${glsl}/fb_reinterpret.comp)
  fh_spirv_embed(${target} NAME fbWriteColor SOURCE ${glsl}/fb_write_color.comp)
  fh_spirv_embed(${target} NAME fbWriteDepth SOURCE ${glsl}/fb_write_depth.comp)
  fh_spirv_embed(${target} NAME fbWriteDepthMS SOURCE ${glsl}/fb_write_depth.comp DEFINES MULTISAMPLED)
  fh_spirv_embed(${target} NAME textureFilter SOURCE ${glsl}/texture_filter.comp)
  fh_spirv_embed(${target} NAME histogramAverage SOURCE ${glsl}/histogram_average.comp)
  fh_spirv_embed(${target} NAME histogramClear SOURCE ${glsl}/histogram_clear.comp)
  fh_spirv_embed(${target} NAME histogramSet SOURCE ${glsl}/histogram_set.comp)
  fh_spirv_embed(${target} NAME luminanceHistogram SOURCE ${glsl}/luminance_histogram.comp)
  fh_spirv_embed(${target} NAME rspModify SOURCE ${glsl}/rsp_modify.comp)
  fh_spirv_embed(${target} NAME rspProcess SOURCE ${glsl}/rsp_process.comp SCALAR_BLOCK_LAYOUT)
  fh_spirv_embed(${target} NAME rspSmoothNormal SOURCE ${glsl}/rsp_smooth_normal.comp)
  fh_spirv_embed(${target} NAME rspWorld SOURCE ${glsl}/rsp_world.comp)
  fh_spirv_embed(${target} NAME rspVertexTestZ SOURCE ${glsl}/rsp_vertex_test_z.comp)
  fh_spirv_embed(${target} NAME rspVertexTestZMS SOURCE ${glsl}/rsp_vertex_test_z.comp DEFINES MULTISAMPLED)
  fh_spirv_embed(${target} NAME textureDecode SOURCE ${glsl}/texture_decode.comp)
  fh_spirv_embed(${target} NAME compose SOURCE ${glsl}/compose.frag)
  fh_spirv_embed(${target} NAME textureCopy SOURCE ${glsl}/texture_copy.frag)
  fh_spirv_embed(${target} NAME videoInterface SOURCE ${glsl}/video_interface.frag)
  fh_spirv_embed(${target} NAME videoInterfacePixelScaling SOURCE ${glsl}/video_interface.frag DEFINES PIXEL_SCALING)
  fh_spirv_embed(${target} NAME fbChangesDrawColor SOURCE ${glsl}/fb_changes_draw.frag)
  fh_spirv_embed(${target} NAME fbChangesDrawDepth SOURCE ${glsl}/fb_changes_draw.frag DEFINES DEPTH)
  fh_spirv_embed(${target} NAME copyDepthToColor SOURCE ${glsl}/copy_depth_to_color.frag)
  fh_spirv_embed(${target} NAME copyColorToDepth SOURCE ${glsl}/copy_color_to_depth.frag)
  fh_spirv_embed(${target} NAME postProcess SOURCE ${glsl}/post_process.frag)
  fh_spirv_embed(${target} NAME debugVisualization SOURCE ${glsl}/debug_visualization.frag)
  # The raster shaders. The specialisable modules, one per role: vertex without and with the flat
  # colour output (COLOR1), pixel without and with the flat colour input, each single-sampled or
  # multisampled. The ubershader's vertex and pixel modules read RenderParams per draw; three small
  # pixel shaders draw the post-blend noise.
  set(raster SCALAR_BLOCK_LAYOUT)
  fh_spirv_embed(${target} NAME rasterVertexSmooth SOURCE ${glsl}/raster.vert ${raster} SPECIALIZABLE
    DEFINES SPECIALIZED)
  fh_spirv_embed(${target} NAME rasterVertex SOURCE ${glsl}/raster.vert ${raster} SPECIALIZABLE
    DEFINES SPECIALIZED FLAT_COLOR)
  fh_spirv_embed(${target} NAME rasterPixelSmooth SOURCE ${glsl}/raster.frag ${raster} SPECIALIZABLE
    DEFINES SPECIALIZED)
  fh_spirv_embed(${target} NAME rasterPixelSmoothMS SOURCE ${glsl}/raster.frag ${raster} SPECIALIZABLE
    DEFINES SPECIALIZED MULTISAMPLED)
  fh_spirv_embed(${target} NAME rasterPixel SOURCE ${glsl}/raster.frag ${raster} SPECIALIZABLE
    DEFINES SPECIALIZED FLAT_COLOR)
  fh_spirv_embed(${target} NAME rasterPixelMS SOURCE ${glsl}/raster.frag ${raster} SPECIALIZABLE
    DEFINES SPECIALIZED FLAT_COLOR MULTISAMPLED)
  fh_spirv_embed(${target} NAME ubershaderVertex SOURCE ${glsl}/raster.vert ${raster} DEFINES FLAT_COLOR)
  fh_spirv_embed(${target} NAME ubershaderPixel SOURCE ${glsl}/raster.frag ${raster} DEFINES FLAT_COLOR)
  fh_spirv_embed(${target} NAME ubershaderPixelMS SOURCE ${glsl}/raster.frag ${raster}
    DEFINES FLAT_COLOR MULTISAMPLED)
  # The pixel stage of the ubershader's general variants: specialisable by other modes and flags,
  # paired with the ubershader's vertex stage.
  fh_spirv_embed(${target} NAME generalPixel SOURCE ${glsl}/raster.frag ${raster} SPECIALIZABLE
    DEFINES GENERAL FLAT_COLOR)
  fh_spirv_embed(${target} NAME generalPixelMS SOURCE ${glsl}/raster.frag ${raster} SPECIALIZABLE
    DEFINES GENERAL FLAT_COLOR MULTISAMPLED)
  # The pixel stage of the ubershader's coarse variants: specialisable by cycle type and texels,
  # paired with the ubershader's vertex stage.
  fh_spirv_embed(${target} NAME coarsePixel SOURCE ${glsl}/raster.frag ${raster} SPECIALIZABLE
    DEFINES COARSE FLAT_COLOR)
  fh_spirv_embed(${target} NAME coarsePixelMS SOURCE ${glsl}/raster.frag ${raster} SPECIALIZABLE
    DEFINES COARSE FLAT_COLOR MULTISAMPLED)
  fh_spirv_embed(${target} NAME postBlendNoiseAdd SOURCE ${glsl}/post_blend_noise.frag DEFINES NOISE_ADD)
  fh_spirv_embed(${target} NAME postBlendNoiseSubtract SOURCE ${glsl}/post_blend_noise.frag)
  fh_spirv_embed(${target} NAME postBlendNoiseSubtractNegative SOURCE ${glsl}/post_blend_noise.frag
    DEFINES SUBTRACT_NEGATIVE)
  # The multisampled forms, one per sample count.
  foreach(samples 2 4 8)
    fh_spirv_embed(${target} NAME textureResolve${samples} SOURCE ${glsl}/texture_copy.frag
      DEFINES SAMPLE_COUNT=${samples})
    fh_spirv_embed(${target} NAME copyDepthToColorMS${samples} SOURCE ${glsl}/copy_depth_to_color.frag
      DEFINES SAMPLE_COUNT=${samples})
    fh_spirv_embed(${target} NAME copyColorToDepthMS${samples} SOURCE ${glsl}/copy_color_to_depth.frag
      DEFINES SAMPLE_COUNT=${samples})
  endforeach()
endfunction()
