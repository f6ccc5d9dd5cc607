qv_pkg(gles glesv2)
qv_bench(engine_frame_bench DEPS qv_app_engine qv_platform_gl qv_platform_media ${gles})
