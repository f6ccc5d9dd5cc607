# The stand-in links no library of the application: its request checks are
# compiled into the target directly.
find_package(nlohmann_json REQUIRED)
qv_fuzzer(service_request_fuzzer)
target_sources(service_request_fuzzer PRIVATE ${QV_SOURCE_ROOT}/tools/service/RequestChecks.cpp)
target_include_directories(service_request_fuzzer PRIVATE ${QV_SOURCE_ROOT}/tools/service)
target_link_libraries(service_request_fuzzer PRIVATE nlohmann_json::nlohmann_json)
