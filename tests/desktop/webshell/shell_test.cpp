#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/webshell/core/spellings.h"
#include "support/descriptor.h"
#include "support/os/test_folder.h"
#include "support/x_session.h"

namespace webshell::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::CoverWindow;
using test_support::eventually;
using test_support::run_tool;
using test_support::XSession;
using Child = test_support::ChildProcess;

// A started test application with its REPORT lines collected by name.
class App {
public:
    App(const XSession& session, const fs::path& data_home,
        const std::vector<std::string>& env = {})
        : m_child({WEBSHELL_TEST_APP},
                  with(with(session.env(), "XDG_DATA_HOME=" + data_home.string()), env), true,
                  true) {}

    // The value of report `name`, waiting for it.
    std::optional<std::string> report(const std::string& name,
                                      std::chrono::milliseconds timeout = 60000ms) {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (!m_reports.contains(name)) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return std::nullopt;
            auto line = m_child.read_line(left);
            if (!line)
                return std::nullopt;
            if (line->rfind("REPORT ", 0) == 0) {
                const std::string text = line->substr(7);
                const std::size_t equals = text.find('=');
                m_reports[text.substr(0, equals)] =
                    equals == std::string::npos ? "" : text.substr(equals + 1);
            } else {
                m_other.push_back(*line);
            }
        }
        return m_reports[name];
    }
    std::optional<std::string> line(const std::string& prefix) {
        for (auto it = m_other.begin(); it != m_other.end(); ++it) {
            if (it->rfind(prefix, 0) == 0) {
                std::string found = *it;
                m_other.erase(it);
                return found;
            }
        }
        while (auto next = m_child.read_line(60000ms)) {
            if (next->rfind(prefix, 0) == 0)
                return next;
            if (next->rfind("REPORT ", 0) == 0) {
                const std::string text = next->substr(7);
                const std::size_t equals = text.find('=');
                m_reports[text.substr(0, equals)] = text.substr(equals + 1);
            }
        }
        return std::nullopt;
    }
    bool saw(const std::string& name) const { return m_reports.contains(name); }
    // Lets report(name) wait for the next report of that name.
    void forget(const std::string& name) { m_reports.erase(name); }
    const std::vector<std::string>& other_lines() const { return m_other; }
    Child& child() { return m_child; }
    void send(const std::string& command) { m_child.write_line(command); }

private:
    static std::vector<std::string> with(std::vector<std::string> env, std::string added) {
        env.push_back(std::move(added));
        return env;
    }
    static std::vector<std::string> with(std::vector<std::string> env,
                                         const std::vector<std::string>& added) {
        env.insert(env.end(), added.begin(), added.end());
        return env;
    }

    Child m_child;
    std::map<std::string, std::string> m_reports;
    std::vector<std::string> m_other;
};

class ShellTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(session.ready()) << "no Xvfb could be started"; }

    void screenshot(const std::string& name) {
        fs::create_directories(WEBSHELL_ARTIFACTS);
        run_tool({"import", "-window", "root", std::string(WEBSHELL_ARTIFACTS) + "/" + name},
                 session.env());
    }

    // The colour of one screen pixel as "r,g,b".
    std::string pixel(int x, int y) {
        const std::string text =
            run_tool({"import", "-window", "root", "-crop",
                      "1x1+" + std::to_string(x) + "+" + std::to_string(y), "-depth", "8", "txt:-"},
                     session.env());
        const std::size_t open = text.find('(', text.find('\n'));
        const std::size_t close = text.find(')', open);
        if (open == std::string::npos || close == std::string::npos)
            return "";
        return text.substr(open + 1, close - open - 1);
    }

    bool pixel_becomes(int x, int y, const std::string& colour) {
        return eventually([&] { return pixel(x, y) == colour; }, 30000ms);
    }

    std::string window_id(const std::string& title) {
        std::string id;
        eventually(
            [&] {
                id = run_tool({"xdotool", "search", "--onlyvisible", "--name", "^" + title + "$"},
                              session.env());
                return !id.empty();
            },
            30000ms);
        return id.substr(0, id.find('\n'));
    }

    std::pair<int, int> window_position(const std::string& id) {
        const std::string shell =
            run_tool({"xdotool", "getwindowgeometry", "--shell", id}, session.env());
        auto value = [&](const std::string& key) {
            const std::size_t at = shell.find(key + "=");
            return at == std::string::npos ? -1 : std::stoi(shell.substr(at + key.size() + 1));
        };
        return {value("X"), value("Y")};
    }

    XSession session{XSession::Compositor::xcompmgr};
    // The web views' data; the web processes of an ended test program may still write in it
    // for a moment.
    test_support::os::TestFolder m_data_home{"webshell-test"};
    const fs::path data_home = m_data_home.path();
};

const std::string acl_text(const std::string& name) {
    return "err:Command " + name + " not allowed by ACL";
}

TEST_F(ShellTest, MainWindowPolicyPermissionsEventsDragAndClose) {
    App app(session, data_home);
    ASSERT_EQ(app.report("ready"), "main") << "the main page did not start";

    // The page's policy: only the listed inline script ran, style attributes are ignored
    // while the nonced style element applies, and a page script cannot fetch.
    EXPECT_EQ(app.report("unlisted_ran"), "false");
    EXPECT_EQ(app.report("styled_color"), "rgb(0, 128, 0)");
    EXPECT_NE(app.report("attr_color"), "rgb(255, 0, 0)");
    EXPECT_EQ(app.report("fetch"), "refused");

    EXPECT_EQ(app.report("maximize"), acl_text("window:maximize"));
    EXPECT_EQ(app.report("hide"), acl_text("window:hide"));
    EXPECT_EQ(app.report("set_title"), acl_text("window:set_title"));
    EXPECT_EQ(app.report("set_size"), acl_text("window:set_size"));
    EXPECT_EQ(app.report("create"), acl_text("window:create"));
    EXPECT_EQ(app.report("tray"), "err:Command tray:new not available: no tray facility");
    EXPECT_EQ(app.report("unknown"), "err:Command nope not found");
    EXPECT_EQ(app.report("app_name"), "ok:\"webshell-test\"");
    EXPECT_EQ(app.report("title"), "ok:\"webshell-test-main\"");
    EXPECT_EQ(app.report("listen").value_or("").rfind("ok:", 0), 0u) << *app.report("listen");

    // The web views' data folder was made under XDG_DATA_HOME.
    EXPECT_TRUE(fs::is_directory(data_home / "org.example.webshell-test"));

    // An event sent from another thread of the program reaches the listener.
    app.send("emit tick {\"n\":1}");
    EXPECT_EQ(app.report("tick"), "{\"n\":1}");

    // The window is frameless and centred on the 1280 x 800 screen.
    const std::string id = window_id("webshell-test-main");
    ASSERT_FALSE(id.empty());
    const auto [x, y] = window_position(id);
    EXPECT_NEAR(x, (1280 - 640) / 2.0, 2);
    EXPECT_NEAR(y, (800 - 400) / 2.0, 2);
    // The page is painted: its drag bar, then its background below it.
    EXPECT_TRUE(pixel_becomes(x + 320, y + 60, "160,80,32")) << pixel(x + 320, y + 60);
    EXPECT_TRUE(pixel_becomes(x + 320, y + 300, "32,48,64")) << pixel(x + 320, y + 300);
    screenshot("webshell-main.png");

    // A press on the drag region's own surface moves the window.
    run_tool({"xdotool", "mousemove", "--window", id, "400", "60", "mousedown", "1"},
             session.env());
    EXPECT_EQ(app.report("drag_press"), "seen");
    for (int step = 1; step <= 10; ++step) {
        run_tool({"xdotool", "mousemove", "--window", id, std::to_string(400 + 10 * step),
                  std::to_string(60 + 8 * step)},
                 session.env());
    }
    run_tool({"xdotool", "mouseup", "1"}, session.env());
    EXPECT_TRUE(eventually([&] { return window_position(id).first > x + 40; }, 15000ms))
        << "the window did not follow the drag";

    // Minimize works from the page.
    app.send("eval main outcome(shell_api.window.minimize()).then((r) => report('minimize', r))");
    EXPECT_EQ(app.report("minimize"), "ok:null");
    app.send("eval main (async () => { for (let i = 0; i < 200; ++i) { if (await "
             "shell_api.invoke('window:is_minimized')) return report('minimized', 'true'); "
             "await new Promise((r) => setTimeout(r, 50)); } report('minimized', 'false'); })()");
    EXPECT_EQ(app.report("minimized"), "true");

    // Closing the last window ends the process with code 0.
    app.send("eval main shell_api.window.close()");
    EXPECT_EQ(app.child().wait(60000ms), 0);
    EXPECT_FALSE(app.saw("leak")) << "a message without the key was delivered";
}

// At a display scale of 2 the window facility answers physical pixels throughout, as the
// Windows shell does: the window's size, the pointer, and which monitor holds a point (none
// off the screen).
TEST_F(ShellTest, AtAScaleOfTwoTheWindowFacilityAnswersPhysicalPixels) {
    App app(session, data_home, {"GDK_SCALE=2"});
    ASSERT_EQ(app.report("ready"), "main") << "the main page did not start";
    run_tool({"xdotool", "mousemove", "300", "200"}, session.env());
    const std::pair<const char*, const char*> queries[] = {
        {"scale", "shell_api.invoke('window:scale_factor')"},
        {"inner", "shell_api.invoke('window:inner_size')"},
        {"cursor", "shell_api.invoke('window:cursor_position')"},
        {"inside", "shell_api.invoke('window:monitor_from_point', { x: 1000, y: 700 })"
                   ".then((m) => m && m.size)"},
        {"outside", "shell_api.invoke('window:monitor_from_point', { x: 1500, y: 900 })"},
    };
    for (const auto& [name, expression] : queries)
        app.send(std::string("eval main outcome(") + expression + ").then((r) => report('" + name +
                 "', r))");
    EXPECT_EQ(app.report("scale"), "ok:2");
    EXPECT_EQ(app.report("inner"), "ok:{\"width\":1280,\"height\":800}");
    EXPECT_EQ(app.report("cursor"), "ok:{\"x\":300,\"y\":200}");
    EXPECT_EQ(app.report("inside"), "ok:{\"width\":1280,\"height\":800}");
    EXPECT_EQ(app.report("outside"), "ok:null");
    app.send("eval main shell_api.window.close()");
    EXPECT_EQ(app.child().wait(60000ms), 0);
}

TEST_F(ShellTest, SplashWindowIsRefusedEveryFacilityAndExitFromAnotherThread) {
    App app(session, data_home);
    ASSERT_EQ(app.report("ready"), "main");
    app.send("create_splash");
    EXPECT_EQ(app.line("CREATE"), "CREATE ok");
    ASSERT_EQ(app.report("splash_ready"), "yes") << "the splash page did not start";
    for (const char* name :
         {"event:listen", "event:emit", "window:minimize", "window:close", "window:start_dragging",
          "window:internal_toggle_maximize", "window:is_visible", "app:name", "path:basename",
          "webview:list_webviews", "resources:close"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(app.report(std::string("splash ") + name), acl_text(name));
    }
    EXPECT_EQ(app.report("splash listen"), acl_text("event:listen"));

    // A taken label is refused.
    app.send("create_splash");
    EXPECT_EQ(app.line("CREATE"), "CREATE err:a window labelled `splash` already exists");

    // Files dragged onto either window are the shell's: no web view takes a drop itself, so
    // a dropped file cannot replace the page.
    app.send("drop_sites");
    EXPECT_EQ(app.line("DROPSITE webshell-test-main"), "DROPSITE webshell-test-main no");
    EXPECT_EQ(app.line("DROPSITE webshell-test-splash"), "DROPSITE webshell-test-splash no");

    // Events reach only listeners the shell registered: none in the splash page.
    app.send("emit tick 2");
    EXPECT_EQ(app.report("tick"), "2");

    // The transparent splash window (320 x 240, centred, above main) shows its box and,
    // around it, the main window's page through its clear pixels.
    const int left = (1280 - 320) / 2;
    const int top = (800 - 240) / 2;
    EXPECT_TRUE(pixel_becomes(left + 50, top + 50, "208,64,16")) << pixel(left + 50, top + 50);
    EXPECT_TRUE(pixel_becomes(left + 200, top + 200, "32,48,64")) << pixel(left + 200, top + 200);
    screenshot("webshell-splash.png");

    app.send("exit 0");
    EXPECT_EQ(app.child().wait(60000ms), 0);
    EXPECT_FALSE(app.saw("splash_tick"));
}

// A page script as one line for the test application, with each `name` of `values`
// replaced by its JSON string.
std::string page_script(std::string script,
                        const std::vector<std::pair<std::string, std::string>>& values = {}) {
    for (const auto& [name, text] : values) {
        std::string quoted = "\"";
        for (const char c : text) {
            if (c == '"' || c == '\\')
                quoted += '\\';
            quoted += c;
        }
        quoted += '"';
        for (std::size_t at = script.find(name); at != std::string::npos;
             at = script.find(name, at + quoted.size()))
            script.replace(at, name.size(), quoted);
    }
    std::replace(script.begin(), script.end(), '\n', ' ');
    return script;
}

TEST_F(ShellTest, ImagesAndMenusFromMainAndRefusedInSplash) {
    const fs::path files = data_home / "files";
    fs::create_directories(files);
    const std::string png = (files / "block.png").string();
    run_tool({"convert", "-size", "3x2", "xc:#102030", "PNG32:" + png}, session.env());
    ASSERT_TRUE(fs::exists(png)) << "ImageMagick did not write the test picture";
    const std::string junk = (files / "junk.png").string();
    std::ofstream(junk) << "not a picture";

    App app(session, data_home);
    ASSERT_EQ(app.report("ready"), "main");

    // Images: pixels in and out, a file on disk and the bytes of a PNG the page encoded.
    app.send("eval main " + page_script(R"JS((async () => {
  const inv = shell_api.invoke;
  const rid = await inv('image:new', { rgba: [255, 0, 0, 255, 0, 255, 0, 128], width: 2, height: 1 });
  await report('img_size', JSON.stringify(await inv('image:size', { rid })));
  await report('img_rgba', JSON.stringify(await inv('image:rgba', { rid })));
  await report('img_bad', await outcome(inv('image:new', { rgba: [1, 2, 3], width: 1, height: 1 })));
  const file = await inv('image:from_path', { path: PNG_PATH });
  await report('file_size', JSON.stringify(await inv('image:size', { rid: file })));
  await report('file_pixel', (await inv('image:rgba', { rid: file })).slice(0, 4).join(','));
  await report('file_relative', await outcome(inv('image:from_path', { path: 'block.png' })));
  await report('file_junk', await outcome(inv('image:from_path', { path: JUNK_PATH })));
  const canvas = document.createElement('canvas');
  canvas.width = 3;
  canvas.height = 5;
  const context = canvas.getContext('2d');
  context.fillStyle = 'rgb(0, 0, 255)';
  context.fillRect(0, 0, 3, 5);
  const blob = await new Promise((done) => canvas.toBlob(done, 'image/png'));
  const encoded = await inv('image:from_bytes', await blob.arrayBuffer());
  await report('bytes_size', JSON.stringify(await inv('image:size', { rid: encoded })));
  await report('bytes_pixel', (await inv('image:rgba', { rid: encoded })).slice(0, 4).join(','));
  await report('close', await outcome(inv('resources:close', { rid })));
  await report('closed_size', await outcome(inv('image:size', { rid })));
})().catch((e) => report('img_error', String(e))))JS",
                                        {{"PNG_PATH", png}, {"JUNK_PATH", junk}}));
    EXPECT_EQ(app.report("img_size"), "{\"width\":2,\"height\":1}");
    EXPECT_EQ(app.report("img_rgba"), "[255,0,0,255,0,255,0,128]");
    EXPECT_EQ(app.report("img_bad"), "err:a 1 x 1 image needs 4 bytes of RGBA data, not 3");
    EXPECT_EQ(app.report("file_size"), "{\"width\":3,\"height\":2}");
    EXPECT_EQ(app.report("file_pixel"), "16,32,48,255");
    EXPECT_EQ(app.report("file_relative"), "err:image path `block.png` is not absolute");
    EXPECT_EQ(app.report("file_junk")
                  .value_or("")
                  .rfind("err:cannot decode image file `" + junk + "`: ", 0),
              0u)
        << *app.report("file_junk");
    EXPECT_EQ(app.report("bytes_size"), "{\"width\":3,\"height\":5}");
    EXPECT_EQ(app.report("bytes_pixel"), "0,0,255,255");
    EXPECT_EQ(app.report("close"), "ok:null");
    ASSERT_TRUE(app.report("closed_size").has_value()) << "the image script did not finish";
    EXPECT_EQ(app.report("closed_size").value().rfind("err:resource id ", 0), 0u);
    EXPECT_FALSE(app.saw("img_error"));

    // Menus: a tree with an item, a check item, an icon item and a submenu; its items are
    // changed, then it pops up over the page.
    app.send("eval main " + page_script(R"JS((async () => {
  const inv = shell_api.invoke;
  let events = 0;
  await shell_api.listen('webshell:menu', (e) => report('menu_event ' + ++events + ' ' + e.payload.id, JSON.stringify(e.payload)));
  const icon = await inv('image:new', { rgba: Array(16 * 16 * 4).fill(200), width: 16, height: 16 });
  const menu = await inv('menu:new', { kind: 'menu' });
  const open = await inv('menu:new', { kind: 'item', id: 'open', text: 'Open', accelerator: 'CmdOrCtrl+O' });
  const sound = await inv('menu:new', { kind: 'check', id: 'sound', text: 'Sound' });
  const logo = await inv('menu:new', { kind: 'icon', id: 'logo', text: 'Logo', icon });
  const copy = await inv('menu:new', { kind: 'predefined', item: 'copy' });
  const more = await inv('menu:new', { kind: 'submenu', id: 'more', text: 'More', items: [copy.rid] });
  await inv('menu:append', { rid: menu.rid, items: [open.rid, sound.rid, logo.rid, more.rid] });
  await inv('menu:set_text', { rid: open.rid, text: 'Open file' });
  await report('menu_text', JSON.stringify(await inv('menu:text', { rid: open.rid })));
  await inv('menu:set_checked', { rid: sound.rid, checked: true });
  await report('menu_checked', JSON.stringify(await inv('menu:is_checked', { rid: sound.rid })));
  await report('menu_items', (await inv('menu:items', { rid: menu.rid })).map((i) => i.id).join(','));
  await report('menu_app', await outcome(inv('menu:set_as_app_menu', { rid: menu.rid })));
  window.testMenu = menu.rid;
  window.soundItem = sound.rid;
  await report('menu_popup', await outcome(inv('menu:popup', { rid: menu.rid, at: { x: 20, y: 150 } })));
})().catch((e) => report('menu_error', String(e))))JS"));
    EXPECT_EQ(app.report("menu_text"), "\"Open file\"");
    EXPECT_EQ(app.report("menu_checked"), "true");
    EXPECT_EQ(app.report("menu_items"), "open,sound,logo,more");
    EXPECT_EQ(app.report("menu_app"), "err:set_as_app_menu is not available on this platform");
    ASSERT_EQ(app.report("menu_popup"), "ok:null") << app.report("menu_error", 1ms).value_or("");

    // Choosing the pop-up's first item reaches the page as a menu event. The pop-up opens
    // at (20, 150) in the centred 640 x 400 window; its first item is about 26 pixels high.
    const int left = (1280 - 640) / 2 + 20;
    const int top = (800 - 400) / 2 + 150;
    screenshot("webshell-menu-popup.png");
    run_tool(
        {"xdotool", "mousemove", std::to_string(left + 30), std::to_string(top + 15), "click", "1"},
        session.env());
    EXPECT_EQ(app.report("menu_event 1 open"), "{\"id\":\"open\"}");

    // The check item turns its mark over when chosen, in the page's tree too.
    app.send("eval main outcome(shell_api.invoke('menu:popup', { rid: window.testMenu, at: { x: "
             "20, y: 150 } })).then((r) => report('popup_again', r))");
    EXPECT_EQ(app.report("popup_again"), "ok:null");
    run_tool(
        {"xdotool", "mousemove", std::to_string(left + 30), std::to_string(top + 41), "click", "1"},
        session.env());
    EXPECT_EQ(app.report("menu_event 2 sound"), "{\"id\":\"sound\",\"checked\":false}");
    app.send("eval main outcome(shell_api.invoke('menu:is_checked', { rid: window.soundItem "
             "})).then((r) => report('checked_after', r))");
    EXPECT_EQ(app.report("checked_after"), "ok:false");

    // As the window's menu bar, the menu sits above the web view.
    app.send("eval main " + page_script(R"JS((async () => {
  await report('bar', await outcome(shell_api.invoke('menu:set_as_window_menu', { rid: window.testMenu })));
  for (let i = 0; i < 100; ++i) {
    const position = await shell_api.invoke('webview:webview_position');
    if (position.y > 0) return report('view_below_bar', 'true');
    await new Promise((r) => setTimeout(r, 50));
  }
  report('view_below_bar', 'false');
})())JS"));
    EXPECT_EQ(app.report("bar"), "ok:null");
    EXPECT_EQ(app.report("view_below_bar"), "true");
    screenshot("webshell-menu-bar.png");
    // Its accelerators work while the window has the keyboard.
    run_tool({"xdotool", "key", "ctrl+o"}, session.env());
    EXPECT_EQ(app.report("menu_event 3 open"), "{\"id\":\"open\"}");

    // From the splash window both facilities are refused by the permission list.
    app.send("create_splash");
    EXPECT_EQ(app.line("CREATE"), "CREATE ok");
    ASSERT_EQ(app.report("splash_ready"), "yes");
    app.send("eval splash " + page_script(R"JS((async () => {
  const calls = [
    ['image:new', { rgba: [1, 2, 3, 4], width: 1, height: 1 }],
    ['image:from_path', { path: '/etc/hostname' }],
    ['image:size', { rid: 1 }],
    ['menu:new', { kind: 'menu' }],
    ['menu:popup', { rid: 1 }],
    ['menu:set_as_window_menu', { rid: 1 }],
  ];
  for (const [name, args] of calls)
    await report('splash ' + name, await outcome(shell_api.invoke(name, args)));
})())JS"));
    for (const char* name : {"image:new", "image:from_path", "image:size", "menu:new", "menu:popup",
                             "menu:set_as_window_menu"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(app.report(std::string("splash ") + name), acl_text(name));
    }

    app.send("exit 0");
    EXPECT_EQ(app.child().wait(60000ms), 0);
}

// A loopback HTTP server of one page that records what its page sends back.
class ForeignSite {
public:
    ForeignSite() {
        m_socket.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::bind(m_socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0)
            << "no loopback port for the foreign site";
        socklen_t length = sizeof address;
        ::getsockname(m_socket.get(), reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        EXPECT_EQ(::listen(m_socket.get(), 16), 0) << "the foreign site cannot listen";
        m_thread = std::thread([this] { serve(); });
    }
    ~ForeignSite() {
        m_stop = true;
        m_thread.join();
    }
    int port() const { return m_port; }
    std::vector<std::string> results() {
        std::lock_guard lock(m_mutex);
        return m_results;
    }
    std::vector<std::string> requests() {
        std::lock_guard lock(m_mutex);
        return m_requests;
    }

private:
    void serve() {
        while (!m_stop) {
            pollfd entry{m_socket.get(), POLLIN, 0};
            if (::poll(&entry, 1, 100) <= 0)
                continue;
            const test_support::Descriptor client(
                ::accept4(m_socket.get(), nullptr, nullptr, SOCK_CLOEXEC));
            if (!client)
                continue;
            std::string request;
            char chunk[4096];
            while (request.find("\r\n\r\n") == std::string::npos) {
                const ssize_t n = ::read(client.get(), chunk, sizeof chunk);
                if (n <= 0)
                    break;
                request.append(chunk, static_cast<std::size_t>(n));
            }
            const std::string target = request.substr(4, request.find(' ', 4) - 4);
            {
                std::lock_guard lock(m_mutex);
                m_requests.push_back(target);
            }
            std::string body;
            if (target.rfind("/result?", 0) == 0) {
                std::lock_guard lock(m_mutex);
                m_results.push_back(target.substr(8));
            } else if (target == "/") {
                body = R"(<!doctype html><script>
const send = (name, value) => { new Image().src = '/result?' + name + '=' + encodeURIComponent(value); };
const calls = [['report', { text: 'foreign=reached' }], ['event:listen', { event: 'tick', handler: 1 }],
  ['window:minimize', {}], ['app:name', {}]];
(async () => {
  send('api', typeof shell_api);
  for (const [name, args] of calls) {
    try { await shell_api.invoke(name, args); send(name, 'ok'); } catch (e) { send(name, String(e)); }
  }
  send('done', 'yes');
})();
</script>)";
            }
            const std::string response = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n"
                                         "Connection: close\r\nContent-Length: " +
                                         std::to_string(body.size()) + "\r\n\r\n" + body;
            [[maybe_unused]] const ssize_t n =
                ::write(client.get(), response.data(), response.size());
        }
    }

    test_support::Descriptor m_socket;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    std::mutex m_mutex;
    std::vector<std::string> m_results;
    std::vector<std::string> m_requests;
};

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

TEST_F(ShellTest, FramesStayOnTheShellsPagesAndOnlyTheTopPageGetsTheApi) {
    ForeignSite site;
    App app(session, data_home);
    ASSERT_EQ(app.report("ready"), "main");
    const std::string foreign = "http://127.0.0.1:" + std::to_string(site.port()) + "/";

    // The page tries to leave for a foreign page, in place and in a new window.
    app.send("eval main window.open('" + foreign + "open'); location.href = '" + foreign + "'");
    std::this_thread::sleep_for(3s);
    app.send("eval main report('stayed', location.href)");
    EXPECT_EQ(app.report("stayed"), "webshell://localhost/index.html");

    // A page of the shell's own, with frames: a foreign one is never loaded, and neither a
    // frame of the shell's origin nor an inline frame gets the API or a way in.
    app.send("eval main location.href = '/frames.htm?port=" + std::to_string(site.port()) + "'");
    ASSERT_EQ(app.report("frames"), "done");
    EXPECT_EQ(app.report("top_api"), "object");
    EXPECT_EQ(app.report("own_api"), "undefined");
    EXPECT_EQ(app.report("inline_api"), "undefined");

    app.send("exit 0");
    EXPECT_EQ(app.child().wait(60000ms), 0);
    EXPECT_FALSE(app.saw("leak"));
    EXPECT_EQ(joined(site.requests()), "") << "the foreign site was reached";
}

// Listens on port 80 of both loopback addresses, where the IPC host's name leads, and
// counts the connections it takes.
class Port80 {
public:
    Port80() {
        for (const int family : {AF_INET, AF_INET6}) {
            test_support::Descriptor owned(::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0));
            const int fd = owned.get();
            const int yes = 1;
            ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
            sockaddr_storage address{};
            socklen_t length = 0;
            if (family == AF_INET) {
                auto* in = reinterpret_cast<sockaddr_in*>(&address);
                in->sin_family = AF_INET;
                in->sin_port = htons(80);
                in->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                length = sizeof *in;
            } else {
                auto* in = reinterpret_cast<sockaddr_in6*>(&address);
                ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &yes, sizeof yes);
                in->sin6_family = AF_INET6;
                in->sin6_port = htons(80);
                in->sin6_addr = in6addr_loopback;
                length = sizeof *in;
            }
            if (::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
                ::listen(fd, 16) != 0)
                continue;
            m_sockets.push_back(std::move(owned));
        }
        m_thread = std::thread([this] {
            while (!m_stop) {
                std::vector<pollfd> entries;
                entries.reserve(m_sockets.size());
                for (const test_support::Descriptor& fd : m_sockets)
                    entries.push_back({fd.get(), POLLIN, 0});
                if (::poll(entries.data(), entries.size(), 100) <= 0)
                    continue;
                for (const pollfd& entry : entries) {
                    if ((entry.revents & POLLIN) == 0)
                        continue;
                    const test_support::Descriptor client(
                        ::accept4(entry.fd, nullptr, nullptr, SOCK_CLOEXEC));
                    if (!client)
                        continue;
                    ++m_connections;
                    static constexpr char answer[] = "HTTP/1.1 200 OK\r\nContent-Length: 7\r\n"
                                                     "Access-Control-Allow-Origin: *\r\n"
                                                     "Connection: close\r\n\r\nreached";
                    [[maybe_unused]] const ssize_t n =
                        ::write(client.get(), answer, sizeof answer - 1);
                }
            }
        });
    }
    ~Port80() {
        m_stop = true;
        m_thread.join();
    }
    bool listening() const { return !m_sockets.empty(); }
    int connections() const { return m_connections; }

private:
    std::vector<test_support::Descriptor> m_sockets;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_connections{0};
    std::thread m_thread;
};

TEST_F(ShellTest, TheIpcOriginInThePolicyNeverReachesTheNetwork) {
    Port80 server;
    if (!server.listening())
        GTEST_SKIP() << "port 80 of the loopback interface cannot be taken here";
    App app(session, data_home);
    ASSERT_EQ(app.report("ready"), "main");
    // The page's policy admits the IPC origin for fetches and frames alike.
    app.send("eval main " + page_script(R"JS((async () => {
  for (const address of [IPC + '/', IPC + ':80/x', 'http://Ipc.WebShell.localhost./y']) {
    await report('fetch ' + address, await fetch(address).then((r) => r.text(), () => 'refused'));
  }
  const frame = document.createElement('iframe');
  frame.src = IPC + '/frame';
  document.body.appendChild(frame);
  await new Promise((done) => setTimeout(done, 2000));
  await report('ipc', 'done');
})())JS",
                                        {{"IPC", ipc_loopback_origin}}));
    ASSERT_EQ(app.report("ipc"), "done");
    EXPECT_EQ(app.report(std::string("fetch ") + ipc_loopback_origin + "/"), "refused");
    EXPECT_EQ(server.connections(), 0) << "a request to the IPC origin reached port 80";
    app.send("exit 0");
    EXPECT_EQ(app.child().wait(60000ms), 0);
}

// The pid of the web process that the application started, or 0.
pid_t web_process_of(pid_t parent) {
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream stat(entry.path() / "stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        const std::size_t open = text.find('(');
        const std::size_t close = text.rfind(')');
        if (open == std::string::npos || close == std::string::npos)
            continue;
        const std::string command = text.substr(open + 1, close - open - 1);
        std::istringstream fields(text.substr(close + 1));
        char state = 0;
        pid_t ppid = 0;
        fields >> state >> ppid;
        if (ppid == parent && command.rfind("WebKitWebProces", 0) == 0)
            return std::stoi(name);
    }
    return 0;
}

TEST_F(ShellTest, AWebProcessThatEndsReloadsThePageAndASecondEndSoonAfterIsFatal) {
    App app(session, data_home);
    ASSERT_EQ(app.report("ready"), "main");
    const pid_t first = web_process_of(app.child().pid());
    ASSERT_GT(first, 0);
    app.forget("ready");
    ::kill(first, SIGKILL);
    // The page starts over in a new web process and its calls are answered again.
    ASSERT_EQ(app.report("ready"), "main") << "the page was not loaded again";
    app.send("eval main outcome(shell_api.invoke('app:name')).then((r) => report('after', r))");
    EXPECT_EQ(app.report("after"), "ok:\"webshell-test\"");
    const pid_t second = web_process_of(app.child().pid());
    ASSERT_GT(second, 0);
    EXPECT_NE(second, first);

    ::kill(second, SIGKILL);
    EXPECT_EQ(app.child().wait(60000ms), -SIGABRT);
    app.line("never");
    const std::string output = joined(app.child().transcript());
    EXPECT_NE(output.find("fatal error in thread '"), std::string::npos) << output;
    EXPECT_NE(
        output.find(": the web process of window `main` ended unexpectedly twice within 10 s"),
        std::string::npos)
        << output;
}

TEST_F(ShellTest, TheContextMenuOffersNoNavigation) {
    // Without the inspector, as in the release build: with it, "Inspect Element" is all the
    // menu keeps there.
    App app(session, data_home, {"WEBSHELL_TEST_DEVTOOLS=0"});
    ASSERT_EQ(app.report("ready"), "main");
    const std::string id = window_id("webshell-test-main");
    ASSERT_FALSE(id.empty());
    auto windows = [&] {
        return run_tool({"xdotool", "search", "--onlyvisible", "--pid",
                         std::to_string(app.child().pid()), "--name", ""},
                        session.env());
    };
    const std::string before = windows();
    // A right click on the page's background: Back, Forward, Stop and Reload are all the
    // web view offers there, so no menu opens at all.
    run_tool({"xdotool", "mousemove", "--window", id, "320", "300", "click", "3"}, session.env());
    std::this_thread::sleep_for(2s);
    screenshot("webshell-context-menu.png");
    EXPECT_EQ(windows(), before) << "a menu opened";
    // The page still has its window and answers.
    app.send("eval main outcome(shell_api.invoke('app:name')).then((r) => report('after', r))");
    EXPECT_EQ(app.report("after"), "ok:\"webshell-test\"");
    app.send("exit 0");
    EXPECT_EQ(app.child().wait(60000ms), 0);
}

TEST_F(ShellTest, AWindowCoveredByAnotherTellsItsPageItIsHidden) {
    App app(session, data_home);
    ASSERT_EQ(app.report("ready"), "main");
    app.send("eval main let changes = 0; document.addEventListener('visibilitychange', () => "
             "report('visibility ' + ++changes, document.visibilityState))");
    app.send("eval main report('start', document.visibilityState)");
    ASSERT_EQ(app.report("start"), "visible");
    {
        CoverWindow cover(session.display());
        ASSERT_TRUE(cover.shown());
        EXPECT_EQ(app.report("visibility 1", 30000ms), "hidden");
    }
    EXPECT_EQ(app.report("visibility 2", 30000ms), "visible");
    // Drawn again once uncovered.
    const std::string id = window_id("webshell-test-main");
    const auto [x, y] = window_position(id);
    EXPECT_TRUE(pixel_becomes(x + 320, y + 300, "32,48,64")) << pixel(x + 320, y + 300);
    app.send("exit 0");
    EXPECT_EQ(app.child().wait(60000ms), 0);
}

// The size of window `id` as "WxH".
std::string window_size(const std::string& id, const XSession& session) {
    const std::string shell =
        run_tool({"xdotool", "getwindowgeometry", "--shell", id}, session.env());
    auto value = [&](const std::string& key) {
        const std::size_t at = shell.find(key + "=");
        return at == std::string::npos
                   ? std::string("?")
                   : shell.substr(at + key.size() + 1, shell.find('\n', at) - at - key.size() - 1);
    };
    return value("WIDTH") + "x" + value("HEIGHT");
}

TEST_F(ShellTest, TheInspectorOpensOnlyWhereItIsOnAndNeverResizesTheWindow) {
    for (const bool devtools : {false, true}) {
        SCOPED_TRACE(devtools ? "inspector on" : "inspector off (the release build)");
        App app(session, data_home,
                {std::string("WEBSHELL_TEST_DEVTOOLS=") + (devtools ? "1" : "0")});
        ASSERT_EQ(app.report("ready"), "main");
        const std::string id = window_id("webshell-test-main");
        ASSERT_FALSE(id.empty());
        auto visible = [&] {
            return run_tool({"xdotool", "search", "--onlyvisible", "--pid",
                             std::to_string(app.child().pid()), "--name", "."},
                            session.env());
        };
        const std::string before = visible();
        app.forget("toggle");
        app.send("eval main outcome(shell_api.invoke('webview:internal_toggle_devtools'))"
                 ".then((r) => report('toggle', r))");
        EXPECT_EQ(app.report("toggle"), "ok:null");
        const bool opened =
            eventually([&] { return visible() != before; }, devtools ? 20000ms : 3000ms);
        EXPECT_EQ(opened, devtools) << visible();
        EXPECT_EQ(window_size(id, session), "640x400");
        screenshot(std::string("webshell-inspector-") + (devtools ? "on" : "off") + ".png");
        app.send("exit 0");
        EXPECT_EQ(app.child().wait(60000ms), 0);
    }
}

} // namespace
} // namespace webshell::testing
