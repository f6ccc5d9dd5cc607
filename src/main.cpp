// qvideo [--version] [--headless] [--sandbox DIR] [--run-for SECONDS] [--snapshot FILE]
//        [--script FILE] [--apps LIST] [--app-answer approve|cancel]
//        [--camera pattern|none|FILE] [--microphone pattern|none|FILE]
//        [--deny camera|microphone]... [--library LIB] [--scale S]
//
// The application. It shows its window through SDL where there is a display,
// or runs without one (--headless). --sandbox chooses the application's
// container folder; --run-for quits after that many seconds; --snapshot
// writes a PNG of the screen as it quits; --script plays a script of user
// actions (see platform/ui/ScriptRunner.h and app/root/ScriptCommands.h) and
// fails when a line fails. --apps names the other makers' applications on
// the device (messenger, wechat, qq, qq-old, weibo, comma-separated, or none;
// by default all but qq-old) and --app-answer how they answer a request.
// --camera and --microphone choose what the device's cameras and microphone
// see and hear: the moving test pattern and the tone (the default), nothing
// (no such device), or a media file, looped; --deny takes the user's
// permission for a medium away (repeatable); --library chooses the folder of
// the photo and media library (Photos/, Music/) instead of the container's Media.
// --scale gives the window that many pixels a point (QVIDEO_SCALE in the
// environment too); by default it is the largest that fits the display.
// One copy at a time runs on a sandbox: a second one started on it says so
// and exits with status 1 before it touches anything there.
// The resources are read from share/qvideo beside the program's folder
// (platform/base/Bundle.h); where none are, the program says where it looked
// and exits with status 1. The window, its icon and the sound stream carry
// the bundle's name (CFBundleName of Info.plist); --version prints the
// bundle's version, as the about screen shows it.
// The outside hosts come from the configuration of platform/net/ServiceHosts.h
// (QVIDEO_SERVICE names the local stand-in).

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <vector>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include <chrono>

#include "app/accounts/MessengerStandIn.h"
#include "app/root/AppDelegate.h"
#include "app/root/ScriptCommands.h"
#include "platform/base/DispatchQueue.h"
#include "platform/base/ApplicationLifecycle.h"
#include "platform/base/Bundle.h"
#include "platform/base/BundlePlace.h"
#include "platform/base/RunLoop.h"
#include "platform/base/RunLoopSteps.h"
#include "platform/base/ProcessMemory.h"
#include "platform/base/Sandbox.h"
#include "platform/base/SandboxPersonal.h"
#include "platform/base/SanitizerOptions.h"
#include "platform/base/SignalWatch.h"
#include "platform/base/SandboxLock.h"
#include "platform/gl/GLContext.h"
#include "platform/kits/OutsideApplications.h"
#include "platform/media/CaptureDevice.h"
#include "platform/media/MediaLibraries.h"
#include "platform/media/PhotoLibrary.h"
#include "platform/net/HttpOperation.h"
#include "platform/ui/Font.h"
#include "platform/ui/HeadlessHost.h"
#include "platform/ui/Image.h"
#include "platform/ui/ScriptRunner.h"
#include "platform/ui/Screen.h"
#include "platform/ui/SdlHost.h"
#include "platform/ui/Window.h"

#include <SDL.h>

// The default build carries the sanitizers; what system libraries keep until
// exit is not the application's leak.
extern "C" const char* __lsan_default_options() {
    // Beside the program (the build copies it there): no checkout's path is
    // compiled in.
    return "suppressions=lsan.supp:print_suppressions=0:" QV_LSAN_THREAD_LOCAL_OPTIONS;
}

namespace {

// Set on the main loop when SIGINT or SIGTERM arrived, with the signal.
bool quitRequested = false;
int quitSignal = 0;
// Set on the main loop when the person closed the window.
bool windowClosed = false;

// Seconds after the first screen is out when the media libraries are opened.
constexpr double kOpenMediaLibrariesAfter = 0.5;

struct Options {
    bool headless = false;
    std::optional<std::string> sandbox;
    std::optional<std::string> library;
    std::optional<double> runFor;
    std::optional<std::string> snapshot;
    std::optional<std::string> script;
    std::set<std::string> apps = qv::OutsideApplications::defaultNames();
    qv::OutsideApplications::Answer appAnswer = qv::OutsideApplications::Answer::Approve;
    std::string camera = "pattern";
    std::string microphone = "pattern";
    std::set<std::string> denied;
    double scale = 0;  // the window's pixels a point; 0: what fits the display
};

// The device's cameras and microphone as the options say; false (after
// saying why) for a source file that is not there.
bool configureCaptureDevices(const Options& options) {
    for (const std::string* source : {&options.camera, &options.microphone}) {
        if (*source != "pattern" && *source != "none" && !std::filesystem::is_regular_file(*source)) {
            std::cerr << "qvideo: no media file " << *source << "\n";
            return false;
        }
    }
    auto file = [](const std::string& source) { return source == "pattern" ? std::string() : source; };
    std::vector<std::shared_ptr<qv::CaptureDevice>> devices;
    if (options.camera != "none") {
        qv::CameraConfiguration back;
        back.sourceFile = file(options.camera);
        qv::CameraConfiguration front = back;
        front.position = qv::CaptureDevicePosition::Front;
        front.hasFlash = front.hasTorch = false;
        devices.push_back(qv::CaptureDevice::makeCamera(back));
        devices.push_back(qv::CaptureDevice::makeCamera(front));
    }
    if (options.microphone != "none") {
        qv::MicrophoneConfiguration microphone;
        microphone.sourceFile = file(options.microphone);
        devices.push_back(qv::CaptureDevice::makeMicrophone(microphone));
    }
    qv::CaptureDevice::setDevices(std::move(devices));
    if (options.denied.count("camera"))
        qv::CaptureDevice::setAuthorizationStatusForMediaType(qv::MediaType::Video,
                                                              qv::CaptureAuthorizationStatus::Denied);
    if (options.denied.count("microphone"))
        qv::CaptureDevice::setAuthorizationStatusForMediaType(qv::MediaType::Audio,
                                                              qv::CaptureAuthorizationStatus::Denied);
    return true;
}

void usage(std::ostream& out) {
    out << "usage: qvideo [--version] [--headless] [--sandbox DIR] [--run-for SECONDS] [--snapshot FILE] [--script FILE]\n"
           "              [--apps messenger,wechat,qq,qq-old,weibo|none] [--app-answer approve|cancel]\n"
           "              [--camera pattern|none|FILE] [--microphone pattern|none|FILE] [--deny camera|microphone]...\n"
           "              [--library LIB] [--scale S]\n"
           "\n"
           "In a window the phone's screen (320 by 568 points) is drawn at the largest scale, in quarters, at\n"
           "which the window fits the display; --scale S (0.25 to 8), or QVIDEO_SCALE=S in the environment,\n"
           "gives another. Escape leaves the screen in front, as its back, close or cancel button would.\n";
}

// False (after saying why) for arguments that cannot be used.
bool parse(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&](const char* what) -> std::optional<std::string> {
            if (i + 1 >= argc || !*argv[i + 1]) {
                std::cerr << "qvideo: " << arg << " needs " << what << "\n";
                return std::nullopt;
            }
            return std::string(argv[++i]);
        };
        if (arg == "--headless") {
            options.headless = true;
        } else if (arg == "--sandbox") {
            if (!(options.sandbox = value("a folder"))) return false;
        } else if (arg == "--library") {
            if (!(options.library = value("a folder"))) return false;
        } else if (arg == "--snapshot") {
            if (!(options.snapshot = value("a file"))) return false;
        } else if (arg == "--script") {
            if (!(options.script = value("a file"))) return false;
        } else if (arg == "--apps") {
            auto list = value("a list of applications");
            if (!list) return false;
            std::string error;
            if (!qv::OutsideApplications::parseList(*list, &options.apps, &error)) {
                std::cerr << "qvideo: --apps: " << error << "\n";
                return false;
            }
        } else if (arg == "--app-answer") {
            auto text = value("approve or cancel");
            if (!text) return false;
            if (!qv::OutsideApplications::parseAnswer(*text, &options.appAnswer)) {
                std::cerr << "qvideo: --app-answer needs approve or cancel, not \"" << *text << "\"\n";
                return false;
            }
        } else if (arg == "--camera") {
            if (auto source = value("pattern, none or a file")) options.camera = *source;
            else return false;
        } else if (arg == "--microphone") {
            if (auto source = value("pattern, none or a file")) options.microphone = *source;
            else return false;
        } else if (arg == "--deny") {
            auto medium = value("camera or microphone");
            if (!medium) return false;
            if (*medium != "camera" && *medium != "microphone") {
                std::cerr << "qvideo: --deny needs camera or microphone, not \"" << *medium << "\"\n";
                return false;
            }
            options.denied.insert(*medium);
        } else if (arg == "--scale") {
            auto text = value("a number of pixels a point");
            if (!text) return false;
            options.scale = qv::SdlHost::parseScale(text->c_str());
            if (options.scale <= 0) {
                std::cerr << "qvideo: --scale needs a number from 0.25 to 8, not \"" << *text << "\"\n";
                return false;
            }
        } else if (arg == "--run-for") {
            auto text = value("a number of seconds");
            if (!text) return false;
            char* end = nullptr;
            const double seconds = std::strtod(text->c_str(), &end);
            if (end == text->c_str() || *end != '\0' || !(seconds >= 0) || seconds > 1e7) {
                std::cerr << "qvideo: --run-for needs a number of seconds, not \"" << *text << "\"\n";
                return false;
            }
            options.runFor = seconds;
        } else if (arg == "--help" || arg == "-h") {
            usage(std::cout);
            std::exit(0);
        } else if (arg == "--version") {
            std::cout << "qvideo " << QV_VERSION << "\n";
            std::exit(0);
        } else {
            std::cerr << "qvideo: unknown argument " << arg << "\n";
            usage(std::cerr);
            return false;
        }
    }
    return true;
}

// The bundle's name for the program ("QVideo"), given to SDL before its video
// and sound start: the window's class (the .desktop file's StartupWMClass),
// the sound's application name, its stream's name and role. A person's own
// environment keeps what it sets. The hints are given through the
// environment, where SDL reads them as it starts, so that a run that opens
// no window and plays no sound never loads SDL for them.
std::string nameProgramToSdl() {
    std::string name = "QVideo";
    if (auto value = qv::Bundle::main().objectForInfoDictionaryKey("CFBundleName"); value && value->string()) {
        name = *value->string();
    }
    setenv("SDL_VIDEO_X11_WMCLASS", name.c_str(), 0);
    setenv("SDL_VIDEO_WAYLAND_WMCLASS", name.c_str(), 0);
    setenv(SDL_HINT_APP_NAME, name.c_str(), 0);
    setenv(SDL_HINT_AUDIO_DEVICE_APP_NAME, name.c_str(), 0);
    setenv(SDL_HINT_AUDIO_DEVICE_STREAM_NAME, (name + " clip sound").c_str(), 0);
    setenv(SDL_HINT_AUDIO_DEVICE_STREAM_ROLE, "video", 0);
    // SDL gives the role to PipeWire alone; libpulse takes it for the
    // streams of its client from the environment.
    setenv("PULSE_PROP_media.role", "video", 0);
    return name;
}

// Gives the program's window the desktop icon (resources/desktop/qvideo.png).
// The host's window is the process's one SDL window.
void setWindowIcon() {
    const auto path = qv::Bundle::main().pathForResource("qvideo", "png", "desktop");
    if (!path) return;
    const auto icon = qv::Image::fromFile(*path);
    if (!icon) return;
    // The image's pixels are premultiplied; SDL takes straight alpha.
    std::vector<uint32_t> pixels = icon->pixels();
    for (uint32_t& p : pixels) {
        const uint32_t a = p >> 24;
        if (a == 0 || a == 255) continue;
        auto straight = [&](int shift) { return std::min<uint32_t>(255, ((p >> shift) & 0xFF) * 255 / a) << shift; };
        p = (a << 24) | straight(16) | straight(8) | straight(0);
    }
    SDL_Surface* surface =
        SDL_CreateRGBSurfaceFrom(pixels.data(), icon->pixelWidth(), icon->pixelHeight(), 32, icon->pixelWidth() * 4,
                                 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000);
    if (!surface) return;
    for (Uint32 id = 1; id < 64; ++id) {
        if (SDL_Window* window = SDL_GetWindowFromID(id)) SDL_SetWindowIcon(window, surface);
    }
    SDL_FreeSurface(surface);
}

// Earlier versions kept a person's container in $XDG_DATA_HOME/qvideo/sandbox:
// its folders move once to the container itself, where none are yet.
void moveFormerPersonalContainer() {
    namespace fs = std::filesystem;
    if (const char* env = std::getenv("QVIDEO_SANDBOX"); env && *env) return;
    const fs::path root = qv::personalDataPath();
    const fs::path former = root / "sandbox";
    std::error_code ec;
    auto holdsContainer = [&](const fs::path& p) {
        return fs::is_directory(p / "Documents", ec) || fs::is_directory(p / "Library", ec);
    };
    if (!holdsContainer(former) || holdsContainer(root)) return;
    std::vector<fs::path> entries;
    for (const auto& entry : fs::directory_iterator(former, ec)) entries.push_back(entry.path());
    for (const fs::path& entry : entries) {
        fs::rename(entry, root / entry.filename(), ec);
        if (ec) {
            std::cerr << "qvideo: cannot move " << entry.string() << " to " << root.string() << ": " << ec.message()
                      << "\n";
            return;
        }
    }
    fs::remove(former, ec);
    std::cerr << "qvideo: moved the container from " << former.string() << " to " << root.string() << "\n";
}

bool deadlinePassed(std::chrono::steady_clock::time_point start, const std::optional<double>& runFor) {
    return runFor && std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() >= *runFor;
}

}  // namespace

int main(int argc, char** argv) {
    // Before any other thread starts: the short-lived threads of the making
    // road share the allocator's arenas instead of each leaving one behind.
    qv::limitAllocatorArenas(qv::kAllocatorArenas);
    // The application runs for hours: memory a busy moment took goes back.
    qv::mapLargeBlocksApart(qv::kLargeBlockBytes);
    // The loader's share of the start shows as the time before this stamp.
    qv::stampScriptTime("start", "main");
    // The engine asks for its GL context when first wanted; however main
    // ends, the process first waits for a driver still loading on the
    // context's thread, and (briefly) for work still running on the worker
    // pool (the fonts read at start, an encoder being closed), which would
    // otherwise use what the exit tears down.
    struct WaitForGL {
        ~WaitForGL() {
            qv::DispatchQueue::waitForWorkers(5);
            qv::GLContext::waitForCreations();
        }
    } waitForGL;
    Options options;
    if (!parse(argc, argv, options)) return 2;
    // A program copied away from its resources would show an empty window.
    if (!qv::holdsResources(qv::Bundle::main())) {
        std::cerr << "qvideo: no resources in " << qv::Bundle::main().resourcePath()
                  << " (looked for its Info.plist there: share/qvideo beside the program's folder, or "
                     "QVIDEO_RESOURCES); install with cmake --install, or run the program of a build\n";
        return 1;
    }
    const std::string programName = nameProgramToSdl();
    if (options.sandbox) qv::Sandbox::useRoot(*options.sandbox);
    else moveFormerPersonalContainer();
    // One copy per sandbox: a second one would tidy away, upgrade or
    // overwrite what the first is writing, so it stops before any of that.
    if (std::string lockError; !qv::SandboxLock::lockRoot(&lockError)) {
        std::cerr << "qvideo: " << lockError << "\n";
        return 1;
    }
    // The first screen's text finds the fonts read: the font configuration
    // is read beside the launch.
    qv::Font::loadInBackground();
    if (options.library) qv::PhotoLibrary::setMediaRoot(*options.library);
    if (!configureCaptureDevices(options)) return 2;
    qv::OutsideApplications::setPresent(options.apps);
    qv::OutsideApplications::setAnswer(options.appAnswer);
    qv::installMessengerApplicationStandIn();
    qv::registerScriptCommands();

    // A signal wakes the loop itself: the loop at rest never looks for one.
    // It also ends the waits of a script being played, which then stops at
    // its line, so a scripted run ends as promptly as one without a script.
    qv::SignalWatch quitSignals({SIGINT, SIGTERM}, [](int signal) {
        quitRequested = true;
        quitSignal = signal;
        qv::HeadlessHost::endWaits();
    });

    std::unique_ptr<qv::SdlHost> sdl;
    if (!options.headless) {
#if defined(__SANITIZE_ADDRESS__)
        // Only the leak report of the sanitizer build needs the drivers kept.
        qv::SdlHost::keepGLLibrariesMapped();
#endif
        // The first screens take their pictures for the window's scale (an
        // @3x icon on a dense display): the scale is known before they are
        // built. A display that cannot be reached is reported by the opening.
        qv::SdlHost::prepareDisplay(options.scale);
    }
    auto app = std::make_shared<qv::AppDelegate>();
    qv::AppDelegate::registerURLSchemes();
    qv::ApplicationLifecycle::setDelegate(app);
    qv::ApplicationLifecycle::launch();
    qv::ApplicationLifecycle::becomeActive();

    // Headless, a scale asked for is the one snapshots are drawn at.
    if (options.headless) {
        const char* env = std::getenv("QVIDEO_SCALE");
        const double scale = options.scale > 0 ? options.scale : qv::SdlHost::parseScale(env);
        if (scale > 0) qv::Screen::mainScreen().setDrawingScale(scale);
    }
    if (!options.headless) {
        sdl = std::make_unique<qv::SdlHost>(app->window());
        if (options.scale > 0) sdl->setScale(options.scale);
        std::string error;
        if (!sdl->open(programName, &error)) {
            std::cerr << "qvideo: cannot open a window (" << error
                      << "); run with --headless where there is no display\n";
            qv::ApplicationLifecycle::reset();
            qv::RunLoop::main().cancelAll();
            return 1;
        }
        setWindowIcon();
        // A close ends the waits of a script being played as a signal does:
        // the program does not stay on, windowless, holding its container.
        sdl->setOnClosedByPerson([] {
            windowClosed = true;
            qv::HeadlessHost::endWaits();
        });
        sdl->pumpOnce();
    }

    // The first screen is out without the media libraries. They are opened
    // on a worker before a clip is likely to need them, but not at once:
    // the loader's work beside the main thread slows what the main thread
    // does meanwhile (the start, or the answer to a first quick tap) by
    // about as much as it saves.
    qv::dispatchAfter(kOpenMediaLibrariesAfter, [] { qv::openMediaLibrariesInBackground(); });

    int status = 0;
    if (options.script) {
        qv::ScriptRunner runner(app->window());
        std::string error;
        if (!runner.runFile(*options.script, &error)) {
            // Asked to end while it played (a signal, the window closed), the
            // script stops at its line and the run ends as one without a
            // script would, with status 0.
            if (quitRequested) {
                std::cerr << "qvideo: " << (quitSignal == SIGINT ? "SIGINT" : "SIGTERM") << ": " << *options.script
                          << ": " << error << "\n";
            } else if (windowClosed) {
                std::cerr << "qvideo: the window was closed: " << *options.script << ": " << error << "\n";
            } else {
                std::cerr << "qvideo: " << *options.script << ": " << error << "\n";
                status = 1;
            }
        }
    }

    // Without a script the application runs until it is closed, stopped by a
    // signal or its time is up; after a script only --run-for keeps it going.
    const bool keepRunning = status == 0 && (!options.script || options.runFor);
    const auto start = std::chrono::steady_clock::now();
    if (keepRunning) {
        // A window is shown and its events handled by the loop itself.
        const double bound = options.runFor ? *options.runFor : 1e9;
        // Everything that ends it is the loop's own work (the signal's, the
        // window's); the bound ends it when the time is up.
        qv::RunLoop::main().runUntilWoken(
            [&] { return quitRequested || deadlinePassed(start, options.runFor) || (sdl && !sdl->isOpen()); }, bound);
    }

    if (options.snapshot) {
        qv::HeadlessHost host(app->window());
        if (!host.snapshot(*options.snapshot)) {
            std::cerr << "qvideo: cannot write the snapshot " << *options.snapshot << "\n";
            status = status ? status : 1;
        }
    }
    // Closing is what a phone's person does to leave an application for
    // good: it goes to the background (where it keeps its work, as there),
    // and then it ends.
    qv::ApplicationLifecycle::moveTo(qv::ApplicationLifecycle::State::Background);
    qv::ApplicationLifecycle::terminate();
    if (sdl) sdl->close();
    qv::ApplicationLifecycle::reset();
    // A request the service never answered still holds its request object
    // and the screen that asked; the process ends, so it is cancelled and
    // its completion dropped with the rest of the loop's work.
    qv::HttpOperation::cancelAllAndWait();
    qv::RunLoop::main().cancelAll();
    return status;
}
