// What the main loop pays to load a clip into the player, as a feed row's
// clip is loaded each time the list scrolls to it: a clip made like the
// stand-in's (480x480, 30 fps, H.264 with AAC sound, --seconds long, made
// with the ffmpeg command line) is given to a new player --rounds times; each
// round times, from the item's hand-over, until the item is ready to play
// (the load runs on the main loop: this is how long it holds the loop), then
// until its sound is there as well. Prints one JSON line with the median and
// longest of each, in milliseconds.
//
//   player_load_bench [--seconds 3] [--rounds 30]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "BenchFigures.h"
#include "platform/base/RunLoop.h"
#include "platform/media/Player.h"

using namespace qv;

namespace {

std::string makeClip(const std::filesystem::path& folder, int seconds) {
    const std::string path = (folder / "clip.mp4").string();
    const std::string s = std::to_string(seconds);
    const std::string command =
        "ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i testsrc2=size=480x480:rate=30:d=" + s +
        " -f lavfi -i sine=frequency=440:sample_rate=44100:d=" + s +
        " -ac 2 -c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac -movflags +faststart -shortest '" + path + "'";
    return std::system(command.c_str()) == 0 ? path : std::string();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    int seconds = 3, rounds = 30;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string arg = argv[i];
        if (arg == "--seconds") seconds = std::max(1, std::atoi(argv[i + 1]));
        else if (arg == "--rounds") rounds = std::max(1, std::atoi(argv[i + 1]));
    }
    const auto folder = std::filesystem::temp_directory_path() / "qv-player-load-bench";
    std::filesystem::create_directories(folder);
    const std::string clip = makeClip(folder, seconds);
    if (clip.empty()) {
        std::fprintf(stderr, "player_load_bench: ffmpeg could not make the clip\n");
        return 1;
    }
    std::vector<double> ready, withSound;
    for (int r = 0; r < rounds; ++r) {
        auto player = Player::make();
        const auto start = std::chrono::steady_clock::now();
        player->replaceCurrentItemWithPlayerItem(PlayerItem::make(clip));
        RunLoop::main().runUntil([&] { return player->currentItem()->status() != PlayerItemStatus::Unknown; }, 10);
        ready.push_back(bench::millisecondsSince(start));
        RunLoop::main().runUntil([&] { return player->currentItem()->hasAudio(); }, 10);
        withSound.push_back(bench::millisecondsSince(start));
        if (player->currentItem()->status() != PlayerItemStatus::ReadyToPlay) {
            std::fprintf(stderr, "player_load_bench: the clip did not load\n");
            return 1;
        }
    }
    std::printf(
        "{\"seconds\": %d, \"rounds\": %d, \"ready_ms_median\": %.2f, \"ready_ms_max\": %.2f, "
        "\"sound_ms_median\": %.2f, \"sound_ms_max\": %.2f, \"peak_kb\": %ld}\n",
        seconds, rounds, median(ready), *std::max_element(ready.begin(), ready.end()), median(withSound),
        *std::max_element(withSound.begin(), withSound.end()), bench::peakKilobytes());
    std::filesystem::remove_all(folder);
    return 0;
}
