qv_bench(list_row_memory_bench DEPS qv_app_data qv_platform_ui)
# The texts the stand-in grows its lists with (tools/service/GrownTexts.h).
target_include_directories(list_row_memory_bench PRIVATE ${QV_SOURCE_ROOT})
