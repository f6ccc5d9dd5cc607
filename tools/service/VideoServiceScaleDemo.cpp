// Grown demo content, for measuring how the application copes as data grows:
// N more users, each with a public diary of one clip (older than the demo's
// own, so the feeds start as usual and grow at their end), N comments on the
// demo's much-commented clip, N comment messages to the demo user and N
// users it follows and N who follow it. Made once per data folder, after
// the demo.
#include "VideoService.h"

#include <string>

#include "GrownTexts.h"

namespace qv::service {

namespace {

constexpr int64_t kScaleDayMs = 86400000;

}  // namespace

bool VideoService::seedScale(int64_t n, std::string& error) {
    if (db_.one("SELECT value FROM meta WHERE key = 'scale'")) {
        return true;
    }
    const int64_t me = db_.scalar("SELECT id FROM users WHERE mobile = '13800000001'");
    const int64_t commented = db_.scalar(
        "SELECT v.id FROM videos v JOIN projects p ON p.id = v.projectid WHERE p.name = '晨跑日记' ORDER BY v.id "
        "LIMIT 1");
    if (me == 0 || commented == 0) {
        error = "the demo's user and much-commented clip are missing";
        return false;
    }
    const int64_t now = nowMs();
    db_.exec("BEGIN");
    for (int64_t i = 0; i < n; ++i) {
        const int64_t uid = db_.run(
            "INSERT INTO users(mobile, bindtype, username, portrait, userinfo, ismedal, created) "
            "VALUES (?, 0, ?, ?, ?, 0, ?)",
            {"139" + std::to_string(10000000 + i), "拍客" + std::to_string(i + 1),
             "files/portrait-" + std::to_string(1 + i % 3) + ".png", "随手拍生活", now - 90 * kScaleDayMs});
        // Older than every clip of a demo diary (a month at most), the oldest last.
        const int64_t created = now - 60 * kScaleDayMs - i * 60000;
        const int64_t pid = db_.run(
            "INSERT INTO projects(uid, typeid, name, info, duration, ispublic, created) VALUES (?, 1, ?, ?, 100, 1, ?)",
            {uid, "日记" + std::to_string(i + 1), "一天一段", created});
        db_.run(
            "INSERT INTO videos(uid, projectid, description, labelid, recordtime, bitrate, pixelw, pixelh, length, "
            "bytenum, video_path, thumb_path, plays, created) VALUES (?, ?, ?, 0, ?, 123123, 480, 480, 3, ?, "
            "'files/demo-1.mp4', 'files/demo-1.jpg', ?, ?)",
            {uid, pid, grownText(i), created - 60000,
             static_cast<int64_t>(std::filesystem::file_size(dataDir_ / "files/demo-1.mp4")), i % 50, created});
        // Older than the demo's comments, so its own come first.
        db_.run("INSERT INTO comments(videoid, uid, replyto, comment, created) VALUES (?, ?, ?, ?, ?)",
                {commented, uid, i % 5 == 0 ? me : 0, grownText(i), now - kScaleDayMs - (n - i) * 1000});
        db_.run(
            "INSERT INTO messages(uid, midtype, fromuid, videoid, content, unread, created) VALUES (?, 3, ?, ?, ?, 0, ?)",
            {me, uid, commented, grownText(i), now - kScaleDayMs - (n - i) * 1000});
        for (auto [a, b] : {std::pair{me, uid}, std::pair{uid, me}}) {
            db_.run("INSERT OR IGNORE INTO follows(uid, fuid, created) VALUES (?, ?, ?)",
                    {a, b, now - 3 * kScaleDayMs - i * 1000});
        }
    }
    db_.run("INSERT INTO meta(key, value) VALUES ('scale', ?)", {std::to_string(n)});
    db_.exec("COMMIT");
    return true;
}

}  // namespace qv::service
