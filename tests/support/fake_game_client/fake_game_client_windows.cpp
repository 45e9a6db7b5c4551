// The Windows twin of the stand-in for the game client. It reads what to do from
// "fake-client.txt" in its working folder (the game folder, when `play` started it), one of:
//   exit                          end at once with code 0
//   run                           run on without any window
//   window W H DELAY [hidden]     after DELAY ms open a top-level window whose outer size is
//                                 W x H (no frame) and run on; "hidden" creates it unshown
//   aware-window W H DELAY        the same, after declaring itself per-monitor DPI aware as
//                                 a modern game does: W x H are real pixels at any scale
// and appends to "fake-client.log" beside it: "pid N", "cwd PATH", one "arg TEXT" per
// argument, "env NAME=VALUE" for FAKE_CLIENT_MARK and for each variable of the web-view
// engine's (named WEBVIEW2_...) that it was given, and "shown HWND" (or "created HWND") once
// the window exists. Two arguments make
// it look at how it was started, for the tests of starting programs:
//   --probe-socket=N   logs "socket N usable" when N is a socket here (one it inherited),
//                      else "socket N unusable"
//   --say-hello        writes "hello" to its standard output It never ends by
// itself except in "exit" mode, so that tests can see that the launcher leaves it running;
// they end it.
#include <filesystem>
#include <fstream>
#include <string>

#include <windows.h>
#include <winsock2.h>

namespace {

std::string utf8(const std::wstring& text) {
    const int length = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                             nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(length), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(),
                          length, nullptr, nullptr);
    return out;
}

void record(const std::string& line) {
    std::ofstream log("fake-client.log", std::ios::app | std::ios::binary);
    log << line << '\n';
}

[[noreturn]] void run_forever() {
    while (true)
        ::Sleep(INFINITE);
}

LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
    return ::DefWindowProcW(window, message, w, l);
}

[[noreturn]] void show_window(int width, int height, bool hidden) {
    WNDCLASSW type{};
    type.lpfnWndProc = &window_procedure;
    type.hInstance = ::GetModuleHandleW(nullptr);
    type.lpszClassName = L"FakeGameWindow";
    type.hbrBackground = static_cast<HBRUSH>(::GetStockObject(GRAY_BRUSH));
    ::RegisterClassW(&type);
    // A pop-up window has no frame: its outer rectangle is the size asked for.
    const HWND window = ::CreateWindowExW(0, type.lpszClassName, L"fake game", WS_POPUP, 10, 10,
                                          width, height, nullptr, nullptr, type.hInstance, nullptr);
    if (window == nullptr) {
        record("no window " + std::to_string(::GetLastError()));
        ::ExitProcess(3);
    }
    if (!hidden) {
        ::ShowWindow(window, SW_SHOWNOACTIVATE);
        ::UpdateWindow(window);
    }
    record(std::string(hidden ? "created " : "shown ") +
           std::to_string(reinterpret_cast<std::uintptr_t>(window)));
    MSG message;
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
    run_forever();
}

void probe_socket(const std::wstring& value) {
    WSADATA data{};
    ::WSAStartup(MAKEWORD(2, 2), &data);
    const auto socket = static_cast<SOCKET>(std::stoull(value));
    sockaddr_storage address{};
    int length = sizeof address;
    const bool usable = ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    record("socket " + utf8(value) + (usable ? " usable" : " unusable"));
}

void say_hello() {
    DWORD written = 0;
    ::WriteFile(::GetStdHandle(STD_OUTPUT_HANDLE), "hello", 5, &written, nullptr);
}

void record_environment() {
    wchar_t* block = ::GetEnvironmentStringsW();
    if (block == nullptr)
        return;
    for (const wchar_t* entry = block; *entry != L'\0';) {
        const std::wstring text(entry);
        entry += text.size() + 1;
        const std::wstring name = text.substr(0, text.find(L'='));
        if (name == L"FAKE_CLIENT_MARK" || name.starts_with(L"WEBVIEW2_"))
            record("env " + utf8(text));
    }
    ::FreeEnvironmentStringsW(block);
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    record("pid " + std::to_string(::GetCurrentProcessId()));
    record("cwd " + utf8(std::filesystem::current_path().native()));
    for (int i = 1; i < argc; ++i)
        record("arg " + utf8(argv[i]));
    record_environment();
    for (int i = 1; i < argc; ++i) {
        const std::wstring argument = argv[i];
        if (argument.starts_with(L"--probe-socket="))
            probe_socket(argument.substr(15));
        else if (argument == L"--say-hello")
            say_hello();
    }

    std::ifstream plan_file("fake-client.txt");
    std::string mode;
    plan_file >> mode;
    if (mode == "exit")
        return 0;
    if (mode == "aware-window") {
        // The second form where the system has it, else the first (Wine has only that).
        if (!::SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2))
            ::SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE);
        mode = "window";
    }
    if (mode == "window") {
        int width = 0;
        int height = 0;
        unsigned delay = 0;
        std::string shown;
        plan_file >> width >> height >> delay >> shown;
        ::Sleep(delay);
        show_window(width, height, shown == "hidden");
    }
    run_forever();
}
