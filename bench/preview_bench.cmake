qv_bench(preview_bench DEPS qv_app_editing qv_app_engine qv_platform_gl qv_platform_ui)
# Without a GL driver the preview shows nothing: the benchmark must fail,
# naming why, rather than report a run of no frames.
add_test(NAME PreviewBench.FailsNamingTheReasonWithoutAGLDriver
  COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:preview_bench> "-DARGS=--seconds;1"
          -DWORK_DIR=${CMAKE_CURRENT_BINARY_DIR}/preview-bench-without-gl -DEXPECTED_STATUS=1
          "-DEXPECTED=preview cannot be made: GL cannot start: eglInitialize failed \\(EGL_NOT_INITIALIZED\\);swrast_dri.so was not found;LIBGL_DRIVERS_PATH=[^ ]*/no-driver"
          -P ${CMAKE_CURRENT_SOURCE_DIR}/checks/without-gl-driver.cmake)
