# The stand-in links no library of the application: its request checks are
# compiled into the target directly, with the one JSON depth check of the
# platform's base that they share (as the stand-in itself does).
find_package(nlohmann_json REQUIRED)
qv_fuzzer(service_request_fuzzer)
target_sources(service_request_fuzzer PRIVATE ${QV_SOURCE_ROOT}/tools/service/RequestChecks.cpp
                                              ${QV_SOURCE_ROOT}/src/platform/base/Json.cpp)
target_include_directories(service_request_fuzzer PRIVATE ${QV_SOURCE_ROOT}/tools/service ${QV_SOURCE_ROOT}/src)
target_link_libraries(service_request_fuzzer PRIVATE nlohmann_json::nlohmann_json)
