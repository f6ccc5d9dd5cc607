if(TARGET qv_app_capture)
  qv_bench(record_bench DEPS qv_app_capture)
endif()
