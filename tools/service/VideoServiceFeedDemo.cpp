// Demo content for the feeds, the Find tab, the detail page, the user pages
// and the diaries: more users and their public projects (square, landscape
// and portrait clips, labels, short and long descriptions, single clips of
// activities), the demo user's diaries in every state with follows,
// followers and unread messages of every kind, three running and twelve
// finished activities with clips, and a clip with many comments. Made once
// per data folder, after the base demo.
#include "VideoService.h"

#include "DemoContent.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace qv::service {

namespace {

constexpr int64_t kFeedDayMs = 86400000;

const char* const kLongDescription =
    "今天沿着河边走了很久，风有点大，但是天特别蓝。路过一家小店买了热豆浆，老板说这条街明年就要拆了，"
    "所以想多拍几段留下来。明天还会再来，看看日落时候的样子。";

}  // namespace

std::vector<DemoFile> feedDemoFiles() {
    struct Shaped {
        const char* name;
        const char* source;
        int width;
        int height;
        int tone;
    };
    std::vector<DemoFile> files;
    // The notices' sender: a white card with a tail on the application's pink.
    files.push_back({"portrait-notices.png",
                     {"-f", "lavfi", "-i",
                      "color=c=0xfb5ba6:s=120x120,drawbox=x=28:y=34:w=64:h=40:color=white:t=fill,"
                      "drawbox=x=40:y=74:w=12:h=12:color=white:t=fill,"
                      "drawbox=x=38:y=46:w=44:h=4:color=0xfb5ba6:t=fill,"
                      "drawbox=x=38:y=58:w=30:h=4:color=0xfb5ba6:t=fill",
                      "-frames:v", "1"},
                     ""});
    for (const Shaped& c :
         {Shaped{"demo-land", "testsrc2", 640, 360, 880}, Shaped{"demo-port", "smptebars", 360, 640, 988}}) {
        const std::string clip = std::string(c.name) + ".mp4";
        files.push_back({clip, demoClipRecipe(c.source, c.width, c.height, c.tone), ""});
        files.push_back({std::string(c.name) + ".jpg", demoCoverRecipe(), clip});
    }
    return files;
}

int64_t VideoService::demoNoticeSender() {
    // No phone number: nobody signs in as the notices' sender.
    const char* const kName = "Quelmo小助手";
    if (int64_t uid = db_.scalar("SELECT id FROM users WHERE mobile IS NULL AND username = ?", {kName})) {
        return uid;
    }
    return db_.run(
        "INSERT INTO users(bindtype, username, portrait, userinfo, ismedal, created) VALUES (0, ?, ?, ?, 0, ?)",
        {kName, "files/portrait-notices.png", "通知和活动消息", nowMs() - 90 * kFeedDayMs});
}

bool VideoService::seedFeedDemo(std::string& error) {
    if (db_.one("SELECT value FROM meta WHERE key = 'feeddemo'")) {
        return true;
    }
    if (!feedFilesReady_ && !provideDemoFiles(feedDemoFiles(), dataDir_ / "files", error)) {
        return false;
    }
    const int64_t now = nowMs();
    const int64_t me = db_.scalar("SELECT id FROM users WHERE mobile = '13800000001'");
    const int64_t jie = db_.scalar("SELECT id FROM users WHERE mobile = '13800000002'");
    const int64_t mia = db_.scalar("SELECT id FROM users WHERE mobile = '13800000003'");
    if (me == 0 || jie == 0 || mia == 0) {
        error = "the base demo users are missing";
        return false;
    }
    db_.exec("BEGIN");
    std::vector<int64_t> others = {jie, mia};
    int n = 0;
    for (const char* name : {"小雨", "大海", "阿宁", "Leo", "朵朵"}) {
        ++n;
        others.push_back(
            db_.run("INSERT INTO users(mobile, bindtype, username, portrait, userinfo, ismedal, created) "
                    "VALUES (?, 0, ?, ?, ?, 0, ?)",
                    {"1380000001" + std::to_string(n), name, "files/portrait-" + std::to_string(1 + n % 3) + ".png",
                     "随手拍生活", now - 60 * kFeedDayMs}));
    }
    auto project = [&](int64_t uid, const std::string& name, int64_t duration, double ageDays, int pub, int64_t type) {
        return db_.run(
            "INSERT INTO projects(uid, typeid, name, info, duration, ispublic, created) "
            "VALUES (?, ?, ?, ?, ?, ?, ?)",
            {uid, type, name, name + "，一天一段", duration, pub, now - static_cast<int64_t>(ageDays * kFeedDayMs)});
    };
    struct Shape {
        std::string base;
        int w, h;
    };
    const std::vector<Shape> shapes = {{"files/demo-1", 480, 480},    {"files/demo-land", 640, 360},
                                       {"files/demo-port", 360, 640}, {"files/demo-2", 480, 480},
                                       {"files/demo-4", 480, 480},    {"files/demo-5", 480, 480}};
    auto video = [&](int64_t uid, int64_t pid, const Shape& s, const std::string& text, int64_t label, double ageDays,
                     int64_t plays) {
        const int64_t created = now - static_cast<int64_t>(ageDays * kFeedDayMs);
        return db_.run(
            "INSERT INTO videos(uid, projectid, description, labelid, recordtime, bitrate, pixelw, pixelh, "
            "length, bytenum, video_path, thumb_path, plays, created) "
            "VALUES (?, ?, ?, ?, ?, 123123, ?, ?, 3, ?, ?, ?, ?, ?)",
            {uid, pid, text, label, created - 60000, s.w, s.h,
             static_cast<int64_t>(std::filesystem::file_size(dataDir_ / (s.base + ".mp4"))), s.base + ".mp4",
             s.base + ".jpg", plays, created});
    };

    // Sixteen public projects of others, one to three clips each.
    const char* names[] = {"晨跑日记", "猫咪成长记", "每日一画", "通勤路上", "阳台花园", "学做饭",
                           "城市夜景", "海边一百天", "宝宝的笑", "练字打卡", "雨天合集", "骑行去远方",
                           "咖啡时间", "周末爬山",   "老街记忆", "天空之城"};
    const int64_t labels[] = {0, 1, 2, 3, 4, 0, 101};
    int64_t commented = 0;
    for (int i = 0; i < 16; ++i) {
        const int64_t uid = others[static_cast<size_t>(i) % others.size()];
        const int clips = 1 + i % 3;
        // One clip a day from the diary's first day to today, so the day it
        // is on ("2/100天") is the number of clips it shows. Later diaries
        // had their last clip a little earlier today.
        const double age = (clips - 1) + 0.15 + i * 0.05;
        const int64_t pid = project(uid, names[i], i % 3 == 0 ? 21 : 100, age, 1, 1 + (2 + i % 7) % 4);
        for (int k = 0; k < clips; ++k) {
            const Shape& s = shapes[static_cast<size_t>(i + k) % shapes.size()];
            const std::string text = (i + k) % 4 == 0 ? kLongDescription : (i + k) % 4 == 1 ? "今天也很好" : "";
            const int64_t vid = video(uid, pid, s, text, labels[(i + k) % 7], age - k - 0.05, 10 + i * 3);
            if (i == 0 && k == 0) {
                commented = vid;
            }
        }
    }
    // A clip with many comments.
    const char* lines[] = {"好看！", "在哪里拍的？", "太美了",     "想去",  "第一次见这么蓝的天",
                           "收藏了", "加油坚持",     "明天还更吗", "赞一个"};
    for (size_t i = 0; i < 9; ++i) {
        const int64_t from = i % 2 ? me : others[(i + 1) % others.size()];
        db_.run("INSERT INTO comments(videoid, uid, replyto, comment, created) VALUES (?, ?, ?, ?, ?)",
                {commented, from, i == 3 ? me : 0, lines[i], now - static_cast<int64_t>(9 - i) * 600000});
    }
    addMessage(me, 4, others[4], commented, "想去");

    // The demo user's diaries: without clips, private, finished (the
    // ongoing one is the base demo's), again one clip for each day they ran.
    // The one without clips was made today and waits for its first. The
    // finished one ran all its 21 days, so it shows "21/21天" with 21 clips.
    // Lists of one's own projects put the latest made first, so the finished
    // one leads.
    project(me, "还没开始拍", 2147483647, 0.4, 1, 1);
    const int64_t secret = project(me, "只给自己看", 100, 0.7, 0, 1);
    video(me, secret, shapes[3], "悄悄记录", 0, 0.6, 1);
    const int64_t finished = project(me, "二十一天早起", 21, 30, 1, 3);
    for (int k = 0; k < 21; ++k) {
        video(me, finished, shapes[static_cast<size_t>(k) % 3], k == 0 ? "第一天，五点半" : "", 0, 29.9 - k, 5 + k);
    }

    // Follows and followers.
    for (auto [a, b] : {std::pair{me, others[2]}, std::pair{me, others[3]}, std::pair{others[2], me},
                        std::pair{others[4], me}, std::pair{others[5], me}}) {
        db_.run("INSERT OR IGNORE INTO follows(uid, fuid, created) VALUES (?, ?, ?)", {a, b, now - 2 * kFeedDayMs});
        if (b == me) {
            addMessage(me, 2, a, 0, "关注了你");
        }
    }
    const int64_t mine = db_.scalar("SELECT id FROM videos WHERE uid = ? AND deleted = 0 ORDER BY id LIMIT 1", {me});
    addMessage(me, 1, others[3], mine, "赞了你的视频");
    addMessage(me, 3, others[6], mine, "拍得真好");
    addMessage(me, 0, demoNoticeSender(), 0, "你的日记已经坚持一周了，继续加油");

    // Activities: three running (with 101) and twelve finished (with 102).
    int64_t id = 103;
    for (const char* name : {"我的早餐", "街头音乐"}) {
        db_.run("INSERT INTO labels(id, name, type) VALUES (?, ?, 1)", {id, name});
        db_.run(
            "INSERT INTO activities(id, name, picture, description, startdate, enddate, isfinish) "
            "VALUES (?, ?, 'files/activity-101.jpg', ?, '2015-06-01', '2015-12-31', 0)",
            {id, name, std::string("一起来拍") + name});
        video(others[static_cast<size_t>(id) % others.size()], 0, shapes[static_cast<size_t>(id) % shapes.size()],
              std::string("参加") + name, id, 0.5, 3);
        ++id;
    }
    video(others[1], 0, shapes[2], "新年的烟花", 102, 40, 20);
    for (int k = 0; k < 11; ++k, ++id) {
        const std::string name = "往期活动" + std::to_string(k + 1);
        db_.run("INSERT INTO labels(id, name, type) VALUES (?, ?, 1)", {id, name});
        db_.run(
            "INSERT INTO activities(id, name, picture, description, startdate, enddate, isfinish) "
            "VALUES (?, ?, 'files/activity-102.jpg', ?, '2014-01-01', '2014-02-01', 1)",
            {id, name, name + "的回顾"});
        video(others[static_cast<size_t>(k) % others.size()], 0, shapes[static_cast<size_t>(k) % shapes.size()], name,
              id, 50 + k, 7);
    }
    db_.run("INSERT INTO meta(key, value) VALUES ('feeddemo', '1')");
    db_.exec("COMMIT");
    return true;
}

}  // namespace qv::service
