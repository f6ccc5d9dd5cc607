qv_fuzzer(html_entity_fuzzer DEPS qv_app_core)
