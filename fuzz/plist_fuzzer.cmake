qv_fuzzer(plist_fuzzer DEPS qv_platform_base)
