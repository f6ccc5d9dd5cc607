#pragma once
// A file server in the test process for the download jobs: every path under
// /files/ serves the same bytes, with ranges. A name starting with "cut"
// drops the connection after `cutAt` bytes; one starting with "held" sends
// `cutAt` bytes and waits at the gate before sending the rest; "error" answers
// 500 with a body; "plain" answers 200 with the whole file even to a range;
// "big" serves `bigLength` bytes of zeros instead of the file.
#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/net/NetTestSupport.h"

namespace qv::test {

class DownloadTestServer : public NetTestFixture {
protected:
    void SetUp() override {
        content.resize(300 * 1024);
        for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>((i * 131 + i / 7) & 0xFF);
        server.server().Get(R"(/files/(.*))", [this](const httplib::Request& req, httplib::Response& res) {
            std::string name = req.matches[1];
            {
                std::lock_guard lock(mutex);
                seen.push_back({name, req.has_header("Range") ? req.get_header_value("Range") : "", req.target});
            }
            if (name.rfind("error", 0) == 0 || name.rfind("plain", 0) == 0) {
                const_cast<httplib::Request&>(req).ranges.clear();
                res.status = name[0] == 'e' ? 500 : 200;
                res.set_content(name[0] == 'e' ? std::string("server error body") : content,
                                "application/octet-stream");
                return;
            }
            if (name.rfind("big", 0) == 0) {
                res.set_content_provider(bigLength, "application/octet-stream",
                                         [](size_t, size_t length, httplib::DataSink& sink) {
                                             static const std::string zeros(64 * 1024, '\0');
                                             return sink.write(zeros.data(), std::min(length, zeros.size()));
                                         });
                return;
            }
            bool cut = name.rfind("cut", 0) == 0 && cutting.load();
            bool held = name.rfind("held", 0) == 0;
            res.set_content_provider(content.size(), "application/octet-stream",
                                     [this, cut, held](size_t offset, size_t length, httplib::DataSink& sink) {
                                         size_t end = offset + length;
                                         if ((cut || held) && offset < cutAt) {
                                             size_t first = std::min(end, cutAt);
                                             if (!sink.write(content.data() + offset, first - offset)) return false;
                                             if (cut) return false;
                                             if (!gate.wait()) return false;
                                             offset = first;
                                         }
                                         return end <= offset || sink.write(content.data() + offset, end - offset);
                                     });
        });
        server.start();
    }

    struct Seen {
        std::string name;
        std::string range;
        std::string target;
    };
    std::vector<Seen> requestsFor(const std::string& name) {
        std::lock_guard lock(mutex);
        std::vector<Seen> out;
        for (auto& s : seen)
            if (s.name == name) out.push_back(s);
        return out;
    }
    std::string fileUrl(const std::string& name) const { return server.url("/files/" + name); }

    std::string content;
    size_t cutAt = 100 * 1024;
    size_t bigLength = 0;
    std::atomic<bool> cutting{true};
    std::mutex mutex;
    std::vector<Seen> seen;
};

}  // namespace qv::test
