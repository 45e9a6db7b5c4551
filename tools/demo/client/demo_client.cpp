// The demo's game client: what the demo update server delivers as otclient.exe. It opens one
// game-like window (a tile map with water, a hero, health and mana bars, a minimap and a chat
// box) and runs until that window is closed. It names its process in _NET_WM_PID, the way a
// real client's toolkit does, because that is how the launcher finds the game's window.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <unistd.h>

namespace {

constexpr int width = 1024;
constexpr int height = 700;
constexpr int tile = 32;
constexpr int map_columns = 24;
constexpr int map_rows = (height - 120) / tile;
constexpr int side_x = map_columns * tile;
constexpr unsigned loading_seconds = 5;

enum class Ground : std::uint8_t { grass, sand, water, stone, tree };

// A fixed island: the same picture on every start, made from a small hash of the position.
Ground ground_at(int column, int row) {
    const double cx = column - map_columns / 2.0;
    const double cy = (row - map_rows / 2.0) * 1.4;
    const double distance = std::sqrt(cx * cx + cy * cy);
    // Unsigned, so that the products wrap around instead of overflowing.
    const unsigned noise =
        (static_cast<unsigned>(column) * 73856093u ^ static_cast<unsigned>(row) * 19349663u) % 97u;
    if (distance > 11.5 + (noise % 3))
        return Ground::water;
    if (distance > 10.0)
        return Ground::sand;
    if (row == map_rows / 2 || column == map_columns / 2 - 3)
        return Ground::stone;
    return noise < 9 ? Ground::tree : Ground::grass;
}

class Painter {
public:
    Painter(Display* display, Drawable target, GC gc)
        : m_display(display), m_target(target), m_gc(gc) {}

    void fill(unsigned long colour, int x, int y, int w, int h) {
        XSetForeground(m_display, m_gc, colour);
        XFillRectangle(m_display, m_target, m_gc, x, y, static_cast<unsigned>(w),
                       static_cast<unsigned>(h));
    }
    void disc(unsigned long colour, int x, int y, int diameter) {
        ellipse(colour, x, y, diameter, diameter);
    }
    void ellipse(unsigned long colour, int x, int y, int w, int h) {
        XSetForeground(m_display, m_gc, colour);
        XFillArc(m_display, m_target, m_gc, x, y, static_cast<unsigned>(w),
                 static_cast<unsigned>(h), 0, 360 * 64);
    }
    void frame(unsigned long colour, int x, int y, int w, int h) {
        XSetForeground(m_display, m_gc, colour);
        XDrawRectangle(m_display, m_target, m_gc, x, y, static_cast<unsigned>(w),
                       static_cast<unsigned>(h));
    }
    void text(unsigned long colour, int x, int y, const std::string& line) {
        XSetForeground(m_display, m_gc, colour);
        XDrawString(m_display, m_target, m_gc, x, y, line.c_str(), static_cast<int>(line.size()));
    }

private:
    Display* m_display;
    Drawable m_target;
    GC m_gc;
};

unsigned long rgb(int r, int g, int b) {
    return (static_cast<unsigned long>(r) << 16) | (static_cast<unsigned long>(g) << 8) |
           static_cast<unsigned long>(b);
}

void draw_tile(Painter& p, Ground ground, int x, int y, int frame) {
    switch (ground) {
    case Ground::water: {
        const int wave = (frame / 4 + x / tile + y / tile) % 6;
        p.fill(rgb(28, 62, 110), x, y, tile, tile);
        p.fill(rgb(52, 96, 150), x + 4 + wave * 3, y + 10, 10, 2);
        p.fill(rgb(52, 96, 150), x + 18 - wave * 2, y + 22, 8, 2);
        break;
    }
    case Ground::sand:
        p.fill(rgb(196, 172, 112), x, y, tile, tile);
        p.fill(rgb(176, 152, 96), x + 9, y + 13, 3, 3);
        break;
    case Ground::stone:
        p.fill(rgb(118, 112, 104), x, y, tile, tile);
        p.frame(rgb(92, 86, 80), x, y, tile - 1, tile - 1);
        break;
    case Ground::tree:
        p.fill(rgb(58, 110, 52), x, y, tile, tile);
        p.fill(rgb(92, 62, 36), x + 13, y + 18, 6, 12);
        p.disc(rgb(30, 84, 36), x + 4, y + 1, 24);
        break;
    case Ground::grass:
        p.fill(rgb(66, 122, 58), x, y, tile, tile);
        p.fill(rgb(78, 138, 66), x + (x / tile * 7) % 24, y + (y / tile * 11) % 24, 4, 4);
        break;
    }
}

void draw_hero(Painter& p, int x, int y, int frame) {
    const int step = (frame / 6) % 2 == 0 ? 0 : 2;
    p.ellipse(rgb(44, 84, 40), x + 6, y + 24, 22, 7);       // shadow
    p.fill(rgb(120, 40, 30), x + 9, y + 12, 14, 14 - step); // cloak
    p.disc(rgb(232, 190, 150), x + 10, y + 1, 12);          // head
    p.fill(rgb(232, 80, 42), x + 22, y + 6, 3, 18);         // staff
    p.disc(rgb(255, 181, 71), x + 19, y + 1 + step, 9);     // ember on the staff
}

void draw_bar(Painter& p, int x, int y, const char* name, unsigned long colour, double part) {
    p.text(rgb(241, 230, 210), x, y - 4, name);
    p.fill(rgb(40, 34, 32), x, y, 220, 12);
    p.fill(colour, x + 1, y + 1, static_cast<int>(218 * part), 10);
}

void draw(Painter& p, const std::vector<std::string>& arguments, int frame) {
    p.fill(rgb(18, 16, 16), 0, 0, width, height);
    for (int row = 0; row < map_rows; ++row)
        for (int column = 0; column < map_columns; ++column)
            draw_tile(p, ground_at(column, row), column * tile, row * tile, frame);

    // The hero walks a small loop on the road.
    const int path = (frame / 3) % 160;
    const int hero_column = map_columns / 2 - 6 + (path < 80 ? path / 8 : (160 - path) / 8);
    draw_hero(p, hero_column * tile, (map_rows / 2) * tile - 8, frame);
    p.disc(rgb(150, 40, 170), (map_columns / 2 + 4) * tile, (map_rows / 2 - 3) * tile, 26);
    p.text(rgb(241, 230, 210), (map_columns / 2 + 3) * tile, (map_rows / 2 - 3) * tile - 4,
           "Ferumbras");

    // Side panel: vitals and a minimap.
    p.fill(rgb(31, 27, 25), side_x, 0, width - side_x, height);
    p.text(rgb(241, 230, 210), side_x + 16, 24, "MURVEN  -  cliente de demonstracao");
    draw_bar(p, side_x + 16, 56, "Vida", rgb(200, 52, 40), 0.82);
    draw_bar(p, side_x + 16, 92, "Mana", rgb(60, 96, 210), 0.64 + 0.02 * std::sin(frame / 10.0));
    const int mini = 8;
    for (int row = 0; row < map_rows; ++row)
        for (int column = 0; column < map_columns; ++column) {
            const Ground g = ground_at(column, row);
            const unsigned long c = g == Ground::water   ? rgb(28, 62, 110)
                                    : g == Ground::sand  ? rgb(196, 172, 112)
                                    : g == Ground::stone ? rgb(118, 112, 104)
                                                         : rgb(66, 122, 58);
            p.fill(c, side_x + 16 + column * mini, 124 + row * mini, mini, mini);
        }
    p.fill(rgb(255, 255, 255), side_x + 16 + hero_column * mini, 124 + (map_rows / 2) * mini, 4, 4);

    // Chat box along the bottom.
    const int chat_y = map_rows * tile;
    p.fill(rgb(24, 21, 21), 0, chat_y, side_x, height - chat_y);
    p.frame(rgb(44, 38, 35), 0, chat_y, side_x - 1, height - chat_y - 1);
    std::string started = "Iniciado com:";
    for (const std::string& a : arguments)
        started += " " + a;
    const std::array<std::string, 4> lines = {
        "[Servidor] Bem-vindo a Murven!",
        "[Servidor] Evento: Invasao de dragoes em andamento.",
        "[Local] Ferumbras acordou na Citadel.",
        started,
    };
    for (std::size_t i = 0; i < lines.size(); ++i)
        p.text(i + 1 == lines.size() ? rgb(138, 129, 122) : rgb(241, 230, 210), 12,
               chat_y + 24 + static_cast<int>(i) * 20, lines[i]);
}

} // namespace

int main(int argc, char** argv) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "otclient (demo): no X display\n");
        return 1;
    }
    const int screen = DefaultScreen(display);
    const Window window = XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, width,
                                              height, 0, 0, BlackPixel(display, screen));
    XStoreName(display, window, "Murven - cliente de demonstracao");
    XClassHint class_hint{const_cast<char*>("otclient"), const_cast<char*>("Murven")};
    XSetClassHint(display, window, &class_hint);
    const long pid = static_cast<long>(::getpid());
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(&pid), 1);
    Atom delete_window = XInternAtom(display, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(display, window, &delete_window, 1);
    XSelectInput(display, window, ExposureMask | KeyPressMask);

    // Drawn off screen and copied in one piece, so the animation does not flicker.
    const Pixmap canvas = XCreatePixmap(display, window, width, height,
                                        static_cast<unsigned>(DefaultDepth(display, screen)));
    const GC gc = XCreateGC(display, window, 0, nullptr);
    // A game loads for a while before its window shows; the launcher's splash covers that
    // time, and the demo would hide it if its window came at once.
    ::sleep(loading_seconds);
    XMapWindow(display, window);

    std::vector<std::string> arguments(argv + 1, argv + argc);
    Painter painter(display, canvas, gc);
    for (int frame = 0;; ++frame) {
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == ClientMessage &&
                static_cast<Atom>(event.xclient.data.l[0]) == delete_window)
                return 0;
            if (event.type == KeyPress && XLookupKeysym(&event.xkey, 0) == XK_Escape)
                return 0;
        }
        draw(painter, arguments, frame);
        XCopyArea(display, canvas, window, gc, 0, 0, width, height, 0, 0);
        XFlush(display);
        pollfd connection{ConnectionNumber(display), POLLIN, 0};
        ::poll(&connection, 1, 50);
    }
}
