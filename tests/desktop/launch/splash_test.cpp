// The splash window as the user sees it: the launcher's own splash page over a plain grey
// desktop, read back pixel by pixel from the screen, with and without a compositor. A
// transparent window whose repaints land on top of each other instead of replacing them
// shows here as a glow that turns opaque; one that is not transparent at all shows as a box.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/os/test_folder.h"
#include "support/x_session.h"

// After the test framework, whose names Xlib's macros (None, Bool) would otherwise replace.
// clang-format off
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
// clang-format on

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::eventually;
using test_support::run_tool;
using test_support::XSession;
using Child = test_support::ChildProcess;

constexpr int stage_width = 520;
constexpr int stage_height = 420;
// The desktop behind the splash: the grey a compositor without a wallpaper paints too.
constexpr int grey = 0x80;

struct Rgb {
    int r = 0;
    int g = 0;
    int b = 0;
};

int distance(Rgb a, Rgb b) {
    return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
}

std::ostream& operator<<(std::ostream& out, Rgb c) {
    return out << "rgb(" << c.r << "," << c.g << "," << c.b << ")";
}

// One picture of the splash's area of the screen.
class Frame {
public:
    Frame(Display* display, int left, int top) {
        XImage* image = XGetImage(display, DefaultRootWindow(display), left, top, stage_width,
                                  stage_height, AllPlanes, ZPixmap);
        if (image == nullptr)
            return;
        m_pixels.reserve(std::size_t{stage_width} * stage_height);
        for (int y = 0; y < stage_height; ++y)
            for (int x = 0; x < stage_width; ++x) {
                const unsigned long pixel = XGetPixel(image, x, y);
                m_pixels.push_back({static_cast<int>((pixel >> 16) & 0xff),
                                    static_cast<int>((pixel >> 8) & 0xff),
                                    static_cast<int>(pixel & 0xff)});
            }
        XDestroyImage(image);
    }
    bool taken() const { return !m_pixels.empty(); }
    Rgb at(int x, int y) const {
        return m_pixels[static_cast<std::size_t>(y) * stage_width + static_cast<std::size_t>(x)];
    }
    // How far the whole stage stands from the bare desktop, on average.
    double departure() const {
        double sum = 0;
        for (const Rgb& c : m_pixels)
            sum += distance(c, {grey, grey, grey});
        return m_pixels.empty() ? 0 : sum / static_cast<double>(m_pixels.size());
    }

private:
    std::vector<Rgb> m_pixels;
};

// Areas of the stage that neither the art, the glow, the sparks nor the mark reach, with the
// blur and the shadows around them: the desktop shows there unchanged.
struct Area {
    int x, y, w, h;
};
constexpr Area clear_areas[] = {
    {0, 0, 14, stage_height}, {506, 0, 14, stage_height}, {0, 404, stage_width, 16},
    {0, 0, 90, 50},           {440, 0, 80, 50},
};

// Points inside the breathing glow (an ellipse of 460 x 300 about (260, 231)) that the art,
// the sparks (x 110 to 410, swaying 7 px, with glows of up to 19 px) and the mark leave bare.
constexpr std::pair<int, int> glow_points[] = {{50, 231},  {64, 200},  {64, 262},
                                               {470, 231}, {456, 200}, {456, 262}};

// How much of the glow's ember colour rgb(232, 80, 42) covers the grey at a pixel, by its
// red and blue channels, which the ember moves apart from the grey.
double ember_cover(Rgb c) {
    const double by_red = (c.r - grey) / double(232 - grey);
    const double by_blue = (grey - c.b) / double(grey - 42);
    return (by_red + by_blue) / 2;
}

class Splash : public ::testing::TestWithParam<XSession::Compositor> {
protected:
    void SetUp() override {
        m_session.emplace(GetParam());
        ASSERT_TRUE(m_session->ready()) << "no Xvfb could be started";
        m_display = XOpenDisplay(m_session->display().c_str());
        ASSERT_NE(m_display, nullptr);
        paint_desktop_grey();
        game = m_root / "game";
        fs::create_directories(game);
        fs::create_directories(m_root / "data");
        // The client runs without a window, so nothing but the splash covers the desktop;
        // its end makes the launcher play the splash's exit and end.
        fs::copy_file(FAKE_GAME_CLIENT, game / "otclient.exe");
        std::ofstream(game / "fake-client.txt") << "run\n";
    }
    void TearDown() override {
        app.reset();
        if (const auto pid = client_pid())
            ::kill(*pid, SIGKILL);
        if (m_display != nullptr)
            XCloseDisplay(m_display);
    }

    // A one-pixel grey tile as the root window's background, named in the property through
    // which compositors find the wallpaper.
    void paint_desktop_grey() {
        const Window root = DefaultRootWindow(m_display);
        const Pixmap tile =
            XCreatePixmap(m_display, root, 1, 1, static_cast<unsigned>(DefaultDepth(m_display, 0)));
        const GC gc = XCreateGC(m_display, tile, 0, nullptr);
        XSetForeground(m_display, gc, (grey << 16) | (grey << 8) | grey);
        XFillRectangle(m_display, tile, gc, 0, 0, 1, 1);
        XFreeGC(m_display, gc);
        XSetWindowBackgroundPixmap(m_display, root, tile);
        const Atom property = XInternAtom(m_display, "_XROOTPMAP_ID", False);
        XChangeProperty(m_display, root, property, XA_PIXMAP, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&tile), 1);
        XClearWindow(m_display, root);
        XSync(m_display, False);
    }

    std::optional<pid_t> client_pid() {
        std::ifstream in(game / "fake-client.log");
        const std::string log((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
        std::smatch match;
        if (!std::regex_search(log, match, std::regex(R"(pid (\d+))")))
            return std::nullopt;
        return static_cast<pid_t>(std::stoi(match[1]));
    }

    // Starts the launcher, presses "Jogar" through the test door and waits until the splash
    // is shown; gives the splash's place on the screen.
    std::optional<std::pair<int, int>> open_splash() {
        std::vector<std::string> env = m_session->env();
        env.push_back("MURVEN_GAME_DIR=" + game.string());
        env.push_back("XDG_DATA_HOME=" + (m_root / "data").string());
        for (const char* proxy : {"HTTPS_PROXY", "https_proxy", "ALL_PROXY", "all_proxy"})
            env.push_back(std::string(proxy) + "=http://127.0.0.1:1");
        app.emplace(std::vector<std::string>{LAUNCH_TEST_APP}, env, true);
        if (!app->started() || !app->wait_for_line("COMMAND check_and_update", 60000ms))
            return std::nullopt;
        app->write_line("play");
        if (!app->wait_for_line("REPORT play=null", 60000ms))
            return std::nullopt;
        std::string id;
        const bool shown = eventually(
            [&] {
                const std::string found = run_tool(
                    {"xdotool", "search", "--onlyvisible", "--name", "^Murven$"}, m_session->env());
                std::istringstream lines(found);
                for (std::string line; std::getline(lines, line);)
                    if (run_tool({"xwininfo", "-id", line}, m_session->env()).find("Width: 520") !=
                        std::string::npos)
                        id = line;
                return !id.empty();
            },
            30000ms);
        if (!shown)
            return std::nullopt;
        const std::string info = run_tool({"xwininfo", "-id", id}, m_session->env());
        std::smatch x;
        std::smatch y;
        if (!std::regex_search(info, x, std::regex(R"(Absolute upper-left X:\s*(-?\d+))")) ||
            !std::regex_search(info, y, std::regex(R"(Absolute upper-left Y:\s*(-?\d+))")))
            return std::nullopt;
        return std::pair{std::stoi(x[1]), std::stoi(y[1])};
    }

    std::optional<XSession> m_session;
    Display* m_display = nullptr;
    test_support::os::TestFolder m_root{"murven-splash-shell"};
    fs::path game;
    std::optional<Child> app;
};

TEST_P(Splash, EachFrameReplacesTheLastAndTheExitFadesOut) {
    const auto place = open_splash();
    ASSERT_TRUE(place) << "the splash did not show";
    const auto [left, top] = *place;
    const auto mapped = std::chrono::steady_clock::now();

    std::vector<Frame> frames;
    for (const auto after : {500ms, 2000ms, 5000ms}) {
        std::this_thread::sleep_until(mapped + after);
        frames.emplace_back(m_display, left, top);
        ASSERT_TRUE(frames.back().taken());
    }

    // A picture of the splash for a look at it.
    fs::create_directories(ARTIFACT_DIR);
    run_tool({"import", "-window", "root", "-crop",
              std::to_string(stage_width) + "x" + std::to_string(stage_height) + "+" +
                  std::to_string(left) + "+" + std::to_string(top),
              std::string(ARTIFACT_DIR) + "/splash-" +
                  (GetParam() == XSession::Compositor::none ? "without" : "with") +
                  "-compositor.png"},
             m_session->env());

    for (std::size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        const Frame& frame = frames[i];
        for (const Area& area : clear_areas) {
            int worst = 0;
            Rgb seen{grey, grey, grey};
            for (int y = area.y; y < area.y + area.h; ++y)
                for (int x = area.x; x < area.x + area.w; ++x)
                    if (const int d = distance(frame.at(x, y), {grey, grey, grey}); d > worst) {
                        worst = d;
                        seen = frame.at(x, y);
                    }
            EXPECT_LE(worst, 2) << "the desktop beside the art, in " << area.x << "," << area.y
                                << " " << area.w << "x" << area.h << ": " << seen;
        }
        for (const auto& [x, y] : glow_points) {
            const Rgb c = frame.at(x, y);
            // The glow is at most .55 ember where it is strongest, and much less out here.
            EXPECT_LT(ember_cover(c), 0.45) << "the glow at " << x << "," << y << ": " << c;
            // It breathes (opacity 1 to .75), so its frames differ a little, never more.
            EXPECT_LE(distance(c, frames[0].at(x, y)), 12)
                << "the glow at " << x << "," << y << ": " << c << " after " << frames[0].at(x, y);
        }
    }

    // The client's end sends the splash its exit; the window goes 400 ms later. Pictures
    // taken as fast as the screen gives them, until the launcher has ended.
    const double shown = frames.back().departure();
    ASSERT_GT(shown, 4.0) << "the splash shows nothing";
    const auto pid = client_pid();
    ASSERT_TRUE(pid);
    ::kill(*pid, SIGTERM);
    std::vector<double> exit_levels;
    const auto give_up = std::chrono::steady_clock::now() + 5000ms;
    while (app->running() && std::chrono::steady_clock::now() < give_up) {
        const Frame frame(m_display, left, top);
        if (frame.taken())
            exit_levels.push_back(frame.departure() / shown);
    }
    EXPECT_EQ(app->wait(10000ms), 0);
    // The fade shows: frames part-way out (the breathing glow alone moves the stage by a
    // few hundredths), and from the first of them on the splash only grows fainter until it
    // vanishes, instead of keeping its full picture to the end. How many such frames the
    // screen gets depends on the machine's load; one is enough to tell.
    std::ostringstream seen;
    for (const double level : exit_levels)
        seen << std::round(level * 100) / 100 << " ";
    const auto fading = std::find_if(exit_levels.begin(), exit_levels.end(),
                                     [](double level) { return level > 0.1 && level < 0.9; });
    ASSERT_NE(fading, exit_levels.end()) << "levels seen: " << seen.str();
    // (A frame far from the grey everywhere is no frame of the splash: as the window goes, a
    // compositor may show its place unpainted for a moment.)
    for (auto later = fading; later != exit_levels.end(); ++later)
        if (*later < 1.5) {
            EXPECT_LE(*later, *fading + 0.03) << "levels seen: " << seen.str();
        }
    // The X server takes the window down once it has seen the launcher's connection close.
    double left_behind = 0;
    EXPECT_TRUE(eventually(
        [&] {
            left_behind = Frame(m_display, left, top).departure();
            return left_behind < 0.5;
        },
        5000ms))
        << "the splash left something behind: " << left_behind;
}

INSTANTIATE_TEST_SUITE_P(Desktops, Splash,
                         ::testing::Values(XSession::Compositor::none,
                                           XSession::Compositor::xcompmgr),
                         [](const auto& row) {
                             return row.param == XSession::Compositor::none ? "WithoutCompositor"
                                                                            : "WithCompositor";
                         });

} // namespace
