qv_fuzzer(effect_xml_fuzzer DEPS qv_app_engine)
