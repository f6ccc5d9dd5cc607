qv_bench(statistics_bench DEPS qv_app_data)
