// What of the backend runs without a web-view runtime: the main loop and the work posted to
// it, image decoding through the system's imaging component, and a clear refusal to start
// where no runtime is installed.
#include <atomic>
#include <thread>
#include <vector>

#include <objbase.h>
#include <windows.h>

#include <gtest/gtest.h>

#include "platform/webshell/core/backend.h"
#include "platform/webshell/webview2/backend_webview2.h"
#include "platform/webshell/webview2/engine.h"
#include "platform/webshell/webview2/images_webview2.h"

namespace webshell {
namespace {

class NoEvents final : public BackendEvents {
public:
    void page_message(std::string_view, std::string_view) override {}
    void page_committed(std::string_view, std::string_view) override {}
    void page_process_ended(std::string_view) override {}
    void window_destroyed(std::string_view) override {}
    std::optional<PageResponse> page_request(std::string_view, std::string_view) override {
        return std::nullopt;
    }
    void menu_item_chosen(std::string_view, MenuNode&) override {}
};

TEST(Backend, WorkPostedFromOtherThreadsRunsInOrderOnTheMainThread) {
    auto made = webview2::make_backend_unchecked(webview2::installed_engine());
    ASSERT_TRUE(made) << made.error();
    Backend& backend = **made;
    EXPECT_TRUE(backend.is_main_thread());

    constexpr int per_thread = 500;
    std::vector<int> seen_first;
    std::vector<int> seen_second;
    std::atomic<int> off_main{0};
    std::atomic<bool> thread_saw_main{true};
    auto poster = [&](std::vector<int>& seen) {
        thread_saw_main = thread_saw_main && !backend.is_main_thread();
        for (int i = 0; i < per_thread; ++i) {
            backend.post([&backend, &seen, &off_main, i] {
                if (!backend.is_main_thread())
                    ++off_main;
                seen.push_back(i);
            });
        }
    };
    std::thread first(poster, std::ref(seen_first));
    std::thread second(poster, std::ref(seen_second));
    first.join();
    second.join();
    // Posted last, after both threads are done: the loop has run everything before it.
    backend.post([&backend] { backend.quit(); });
    backend.run();

    EXPECT_TRUE(thread_saw_main);
    EXPECT_EQ(off_main, 0);
    ASSERT_EQ(seen_first.size(), std::size_t{per_thread});
    ASSERT_EQ(seen_second.size(), std::size_t{per_thread});
    for (int i = 0; i < per_thread; ++i) {
        EXPECT_EQ(seen_first[static_cast<std::size_t>(i)], i);
        EXPECT_EQ(seen_second[static_cast<std::size_t>(i)], i);
    }
}

TEST(Backend, WithoutARuntimeStartingFailsWithTheReasonOnceTheDataFolderIsThere) {
    // The engine's data lies in the user's local application data, named after the app.
    std::wstring local(MAX_PATH, L'\0');
    local.resize(GetEnvironmentVariableW(L"LOCALAPPDATA", local.data(), MAX_PATH));
    ASSERT_FALSE(local.empty());
    const std::wstring folder = local + L"\\webshell.tests.backend";
    RemoveDirectoryW(folder.c_str());

    auto made = webview2::make_backend_unchecked(webview2::installed_engine());
    ASSERT_TRUE(made) << made.error();
    NoEvents events;
    BackendSetup setup;
    setup.identifier = "webshell.tests.backend";
    const auto started = (*made)->start(events, setup);
    ASSERT_FALSE(started);
    EXPECT_TRUE(started.error().starts_with("cannot start the web view engine: "))
        << started.error();
    const DWORD attributes = GetFileAttributesW(folder.c_str());
    EXPECT_NE(attributes, INVALID_FILE_ATTRIBUTES);
    EXPECT_NE(attributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
}

// The loader is found beside the program; one that is missing or lacks an entry point
// answers both calls with why, starts nothing and leaves no version to free.
TEST(Loader, AnswersEveryCallWithWhyItCouldNotBeLoaded) {
    struct Case {
        PCWSTR dll;
        HRESULT expected;
    };
    const Case cases[] = {
        {webview2::loader_dll_name, S_OK},
        {L"NoSuchLoader.dll", HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND)},
        // A system DLL: found, but without the loader's entry points.
        {L"version.dll", HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dll);
        webview2::LoaderEngine engine(c.dll);
        EXPECT_EQ(engine.load_result(), c.expected);
        if (c.expected == S_OK)
            continue;
        wchar_t stale[] = L"stale";
        LPWSTR version = stale;
        EXPECT_EQ(engine.available_version(nullptr, &version), c.expected);
        EXPECT_EQ(version, nullptr);
        EXPECT_EQ(engine.create_environment(nullptr, nullptr, nullptr, nullptr), c.expected);
    }
}

TEST(Backend, AnIdentifierThatIsNoFolderNameIsRefused) {
    auto made = webview2::make_backend_unchecked(webview2::installed_engine());
    ASSERT_TRUE(made) << made.error();
    NoEvents events;
    for (const char* identifier : {"", "..", "a\\b", "a/b", "c:x"}) {
        SCOPED_TRACE(identifier);
        BackendSetup setup;
        setup.identifier = identifier;
        const auto started = (*made)->start(events, setup);
        ASSERT_FALSE(started);
        EXPECT_TRUE(started.error().starts_with("cannot name the web views' data folder"))
            << started.error();
    }
}

// A 2 x 1 PNG, RGBA: one half-clear red pixel, one opaque blue one.
const std::vector<std::uint8_t> two_pixels = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44,
    0x52, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0xf4,
    0x22, 0x7f, 0x8a, 0x00, 0x00, 0x00, 0x11, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0xf8,
    0xcf, 0xc0, 0xd0, 0xc0, 0xc0, 0xf0, 0xff, 0x3f, 0x00, 0x0d, 0x7e, 0x03, 0x7e, 0xea, 0x1e,
    0x17, 0x21, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

class Imaging : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    }
    void TearDown() override { CoUninitialize(); }
};

TEST_F(Imaging, DecodesToStraightRgba) {
    const auto image = webview2::decode_image(two_pixels);
    ASSERT_TRUE(image) << image.error();
    EXPECT_EQ(image->width, 2u);
    EXPECT_EQ(image->height, 1u);
    EXPECT_EQ(image->rgba, (std::vector<std::uint8_t>{255, 0, 0, 128, 0, 0, 255, 255}));
}

TEST_F(Imaging, RefusesWhatIsNoImage) {
    const std::vector<std::uint8_t> cut(two_pixels.begin(), two_pixels.begin() + 30);
    const std::vector<std::uint8_t> text = {'h', 'e', 'l', 'l', 'o'};
    for (const auto* bytes : {&cut, &text}) {
        const auto image = webview2::decode_image(*bytes);
        EXPECT_FALSE(image);
    }
    EXPECT_EQ(webview2::decode_image({}).error(), "the image file is empty");
}

TEST_F(Imaging, MakesWindowIconsFromPixelsAndPng) {
    Icon pixels;
    pixels.width = 2;
    pixels.height = 2;
    pixels.rgba.assign(16, 200);
    HICON from_pixels = webview2::make_icon(pixels);
    EXPECT_NE(from_pixels, nullptr);
    DestroyIcon(from_pixels);

    Icon png;
    png.png = two_pixels;
    HICON from_png = webview2::make_icon(png);
    EXPECT_NE(from_png, nullptr);
    DestroyIcon(from_png);

    Icon short_pixels;
    short_pixels.width = 4;
    short_pixels.height = 4;
    short_pixels.rgba.assign(15, 0);
    EXPECT_EQ(webview2::make_icon(short_pixels), nullptr);
}

} // namespace
} // namespace webshell
