# The upload rate of the HTTP client over a link with a rate and a delay,
# played by the tests' proxy (tests/support/NetProxy).
qv_bench(upload_bench DEPS qv_platform_net qv_platform_base)
target_sources(upload_bench PRIVATE ${QV_SOURCE_ROOT}/tests/support/NetProxy.cpp)
target_include_directories(upload_bench PRIVATE ${QV_SOURCE_ROOT}/tests)
