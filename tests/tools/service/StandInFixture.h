// The fixture of the service stand-in's tests over loopback: a stand-in of
// their own, a client for it, and the service's reply shapes.
#pragma once

#include "support/ServiceProcess.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <string>

using nlohmann::json;
using qv::test::ServiceProcess;

// The `data` of a GET under /snsvideo/ that must succeed (result code 200),
// from a stand-in of the test's own.
inline json serviceData(const ServiceProcess& service, const std::string& pathAndQuery) {
    httplib::Client client("127.0.0.1", service.port());
    client.set_read_timeout(30);
    auto res = client.Get(("/snsvideo/" + pathAndQuery).c_str());
    EXPECT_TRUE(res) << pathAndQuery;
    if (!res) return json();
    json body = json::parse(res->body, nullptr, false);
    EXPECT_EQ(body.value("resultcode", 0), 200) << pathAndQuery;
    return body["data"];
}

class StandIn : public ::testing::Test {
protected:
    ServiceProcess service;
    httplib::Client client{"127.0.0.1", service.port()};

    StandIn() {
        client.set_read_timeout(30);
        client.set_write_timeout(60);
    }

    static std::string query(const httplib::Params& params) { return httplib::detail::params_to_query_str(params); }
    json get(const std::string& path, const httplib::Params& params = {}) {
        auto res = client.Get(("/snsvideo/" + path + "?" + query(params)).c_str());
        return res ? json::parse(res->body, nullptr, false) : json();
    }
    json postForm(const std::string& path, const httplib::Params& params) {
        auto res = client.Post(("/snsvideo/" + path).c_str(), params);
        return res ? json::parse(res->body, nullptr, false) : json();
    }
    static int code(const json& reply) { return reply.is_object() ? reply.value("resultcode", -1) : -1; }
};

inline httplib::Params withAccount(const ServiceProcess::Account& a, httplib::Params p) {
    p.emplace("uid", a.uid);
    p.emplace("token", a.token);
    return p;
}
