qv_fuzzer(expression_fuzzer DEPS qv_app_engine)
