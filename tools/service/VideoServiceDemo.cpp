// Demo content for the run command: three users who follow each other, their
// projects and clips, comments, praise and messages. The clips and pictures
// are made with the ffmpeg command line from its test sources (480x480, 30
// frames per second, H.264 and AAC stereo at 44.1 kHz), or copied from the
// demo cache (DemoContent.h).
#include "VideoService.h"

#include "DemoContent.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

// Fills an empty service with demo content, once. Recipes list the ffmpeg arguments for each
// picture and clip, and seedDemo has the files provided before it writes the rows that point to
// them. The rows go in as one transaction that ends with a marker in meta, and later runs see the
// marker and go straight to the feeds' demo. Times are set back from the moment of seeding, so the
// content looks recent whenever it is made.
extern char** environ;

namespace qv::service {

// Declared outside the unnamed namespace so that it has external linkage and other source files
// can call it; the work is done in runChildProgram.
bool runDemoProgram(const std::vector<std::string>& args, std::string& error);

namespace {

constexpr int64_t kDemoDayMs = 86400000;

// Runs a program to its end without a shell, so arguments need no quoting. The list must not be
// empty: its first entry is the program, and its last is named in the error as the file being
// made.
bool runChildProgram(const std::vector<std::string>& args, std::string& error) {
    std::vector<char*> argv;
    for (const auto& a : args) {
        // The spawn call takes non-const pointers but does not change the strings. They point into
        // args, which must stay unchanged until the child is started.
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child reads an empty input, so it cannot wait for the terminal, and its output is
    // dropped. The error text therefore tells only which file failed, not why.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    // Searches PATH for the program. Failure comes back as the return value, not in errno.
    int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        error = "cannot start " + args[0];
        return false;
    }
    int status = 0;
    // A signal can interrupt the wait; without the retry the child would be left unreaped and its
    // status unread.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child ended by a signal fails here just like one with a nonzero exit code.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        error = args[0] + " failed making " + args.back();
        return false;
    }
    return true;
}

// Lists the portraits, activity and home pictures, then six clips with a cover each. Nothing is
// made here; the names must match the paths that seedDemo writes into its rows.
std::vector<DemoFile> baseDemoFiles() {
    std::vector<DemoFile> files;
    struct Picture {
        const char* name;
        const char* source;
    };
    for (const Picture& p :
         {Picture{"portrait-1.png", "color=c=0x4a90d9:s=120x120"},
          Picture{"portrait-2.png", "color=c=0xe8a33d:s=120x120"},
          Picture{"portrait-3.png", "color=c=0x7bc67b:s=120x120"}, Picture{"activity-101.jpg", "testsrc2=size=640x320"},
          Picture{"activity-102.jpg", "smptebars=size=640x320"}, Picture{"home.jpg", "rgbtestsrc=size=640x1136"}}) {
        files.push_back({p.name, {"-f", "lavfi", "-i", p.source, "-frames:v", "1"}, ""});
    }
    struct Clip {
        const char* source;
        int tone;
    };
    const std::vector<Clip> clips = {{"testsrc2", 440},   {"smptebars", 523}, {"mandelbrot", 587},
                                     {"rgbtestsrc", 659}, {"testsrc", 698},   {"cellauto", 784}};
    // File numbers start at 1, so index 0 gives demo-1.mp4 and demo-1.jpg. The cover names its
    // clip as the file it is made from, so the clip must exist first.
    for (size_t i = 0; i < clips.size(); ++i) {
        const std::string base = "demo-" + std::to_string(i + 1);
        files.push_back({base + ".mp4", demoClipRecipe(clips[i].source, 480, 480, clips[i].tone), ""});
        files.push_back({base + ".jpg", demoCoverRecipe(), base + ".mp4"});
    }
    return files;
}

}  // namespace

bool runDemoProgram(const std::vector<std::string>& args, std::string& error) { return runChildProgram(args, error); }

// Builds the arguments for a three-second clip with a steady tone, for example
// testsrc2=size=480x480:rate=30 with a 440 Hz sine. The sources have no end of their own, so -t 3
// sets the length, which seedDemo also writes into its rows. The list names no output file.
std::vector<std::string> demoClipRecipe(const std::string& source, int width, int height, int tone) {
    return {"-f", "lavfi", "-i", source + "=size=" + std::to_string(width) + "x" + std::to_string(height) + ":rate=30",
            "-f", "lavfi", "-i", "sine=frequency=" + std::to_string(tone) + ":sample_rate=44100", "-t", "3", "-ac", "2",
            // One encoding thread: x264's output depends on how many it runs
            // and on their timing, and a remade file must match its cached copy.
            "-threads", "1", "-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p", "-c:a", "aac",
            "-movflags", "+faststart", "-shortest"};
}

// Takes a single frame one second into the clip, so the clip must be longer than that; the demo
// clips last three.
std::vector<std::string> demoCoverRecipe() { return {"-ss", "1", "-i", "{from}", "-frames:v", "1"}; }

// Seeds the base content and then the feeds' content, and returns false with a reason in error
// when files cannot be provided.
bool VideoService::seedDemo(std::string& error) {
    if (db_.one("SELECT value FROM meta WHERE key = 'demo'")) {
        return seedFeedDemo(error);
    }
    // The feeds' files are made with the base ones when both are due, so
    // that every missing file is made in one parallel run.
    std::vector<DemoFile> files = baseDemoFiles();
    if (!db_.one("SELECT value FROM meta WHERE key = 'feeddemo'")) {
        for (auto& file : feedDemoFiles()) {
            files.push_back(std::move(file));
        }
        feedFilesReady_ = true;
    }
    // Done before the transaction opens: running the programs takes long, and the rows below need
    // the finished clips to read their sizes.
    if (!provideDemoFiles(files, dataDir_ / "files", error)) {
        return false;
    }

    const int64_t now = nowMs();
    // Everything up to COMMIT stands or falls together, so an interrupted run leaves neither half
    // the content nor the marker.
    db_.exec("BEGIN");
    struct User {
        const char* mobile;
        const char* name;
        const char* info;
    };
    std::vector<int64_t> users;
    int n = 0;
    for (const User& u : {User{"13800000001", "小鹿", "喜欢拍天空"}, User{"13800000002", "阿杰", "每天一段早餐"},
                          User{"13800000003", "Mia", "旅行中，慢慢走"}}) {
        // Counting from 1 ties each user to portrait-1.png up to portrait-3.png; only the first
        // user gets the medal.
        ++n;
        users.push_back(
            db_.run("INSERT INTO users(mobile, bindtype, username, portrait, userinfo, ismedal, created) "
                    "VALUES (?, 0, ?, ?, ?, ?, ?)",
                    {u.mobile, u.name, "files/portrait-" + std::to_string(n) + ".png", u.info, n == 1 ? 1 : 0,
                     now - 30 * kDemoDayMs}));
    }
    // An account banned from anonymous posting, with nothing of its own.
    int64_t banned = db_.run("INSERT INTO users(mobile, bindtype, username, created) VALUES (?, 0, ?, ?)",
                             {"13800000004", "阿木", now - 30 * kDemoDayMs});
    // When this account was the last to sign in, anonymousBanned returns true and anonymous clips
    // are refused.
    db_.run("INSERT INTO anonbans(uid) VALUES (?)", {banned});
    // Ages are in days before now. Each diary has one clip for each day it
    // ran, today's included, so the day it is on ("2/100天", "已完成 2 天")
    // is the number of clips it shows and search counts.
    auto project = [&](int64_t uid, int type, const char* name, int64_t duration, double age) {
        return db_.run("INSERT INTO projects(uid, typeid, name, info, duration, created) VALUES (?, ?, ?, ?, ?, ?)",
                       {uid, type, name, std::string(name) + "，一天一段", duration,
                        now - static_cast<int64_t>(age * kDemoDayMs)});
    };
    // Each diary must be older than its first clip: 1.3 days against 1.25 here, 1.4 against 1.35
    // and 0.5 against 0.45 for the others.
    int64_t sky = project(users[0], 1, "天空日记", 100, 1.3);
    int64_t breakfast = project(users[1], 2, "早餐21天", 21, 1.4);
    int64_t travel = project(users[2], 3, "旅行没有终点", 2147483647, 0.5);
    // Adds one clip from the numbered demo files. It is recorded a minute before it is created,
    // its byte count is read from the real file, and its plays are seven times its number, so clip
    // 3 starts with 21.
    auto video = [&](int64_t uid, int64_t pid, int clip, const char* text, int64_t label, double age) {
        std::string base = "files/demo-" + std::to_string(clip);
        int64_t created = now - static_cast<int64_t>(age * kDemoDayMs);
        return db_.run(
            "INSERT INTO videos(uid, projectid, description, labelid, recordtime, bitrate, length, bytenum, "
            "video_path, thumb_path, plays, created) VALUES (?, ?, ?, ?, ?, 123123, 3, ?, ?, ?, ?, ?)",
            {uid, pid, text, label, created - 60000,
             static_cast<int64_t>(std::filesystem::file_size(dataDir_ / (base + ".mp4"))), base + ".mp4", base + ".jpg",
             clip * 7, created});
    };
    int64_t v1 = video(users[0], sky, 1, "第一天的云", 0, 1.25);
    int64_t v2 = video(users[0], sky, 2, "傍晚的天 <a href=\"http://example.org\">看这里</a>", 1, 0.2);
    int64_t v3 = video(users[1], breakfast, 3, "豆浆油条", 3, 1.35);
    video(users[1], breakfast, 4, "煎蛋和面包", 3, 0.3);
    int64_t v5 = video(users[2], travel, 5, "出发", 4, 0.45);
    video(users[2], 0, 6, "夏天的风", 101, 0);
    // The first of each pair follows the second, and the message goes to the one followed. The
    // first user follows both others, and the second follows the first back.
    for (auto [a, b] : {std::pair{users[0], users[1]}, std::pair{users[0], users[2]}, std::pair{users[1], users[0]}}) {
        db_.run("INSERT INTO follows(uid, fuid, created) VALUES (?, ?, ?)", {a, b, now - kDemoDayMs});
        addMessage(b, 2, a, 0, "关注了你");
    }
    for (auto [u, v] : {std::pair{users[1], v1}, std::pair{users[2], v1}, std::pair{users[0], v3}}) {
        db_.run("INSERT INTO praises(uid, videoid) VALUES (?, ?)", {u, v});
        // The clip's owner is looked up in the table, so the notice reaches the right user
        // whichever clip the pair names.
        addMessage(db_.scalar("SELECT uid FROM videos WHERE id = ?", {v}), 1, u, v, "赞了你的视频");
    }
    struct Comment {
        int64_t video;
        int64_t from;
        int64_t replyto;
        const char* text;
    };
    // In the order written, after the newest clip they answer.
    int64_t said = now - 3 * 3600000;
    for (const Comment& c : {Comment{v1, users[1], 0, "好看！"}, Comment{v1, users[0], users[1], "谢谢～"},
                             Comment{v2, users[2], 0, "这颜色真好"}, Comment{v5, users[0], 0, "一路顺风"}}) {
        said += 600000;
        db_.run("INSERT INTO comments(videoid, uid, replyto, comment, created) VALUES (?, ?, ?, ?, ?)",
                {c.video, c.from, c.replyto, c.text, said});
        int64_t owner = db_.scalar("SELECT uid FROM videos WHERE id = ?", {c.video});
        addMessage(owner, 3, c.from, c.video, c.text);
        // The person answered gets a message of their own, unless they own the clip and have just
        // been told as its owner.
        if (c.replyto != 0 && c.replyto != owner) {
            addMessage(c.replyto, 4, c.from, c.video, c.text);
        }
    }
    const int64_t notices = demoNoticeSender();
    // Inserted directly and not through addMessage, which takes no time, because the welcome is
    // dated 20 days back.
    for (int64_t u : users) {
        db_.run("INSERT INTO messages(uid, midtype, fromuid, content, created) VALUES (?, 0, ?, ?, ?)",
                {u, notices, "欢迎来到这里，拍下你的第一段十秒吧", now - 20 * kDemoDayMs});
    }
    // Written inside the transaction, so the marker exists only if all the rows above do.
    db_.run("INSERT INTO meta(key, value) VALUES ('demo', '1')");
    db_.exec("COMMIT");
    return seedFeedDemo(error);
}

}  // namespace qv::service
