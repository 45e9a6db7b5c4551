// The update against a game folder in Wine's file system whose file another program holds
// open, as a running game holds its own: Windows refuses to replace it.
#include <chrono>
#include <string>
#include <thread>

#include <windows.h>

#include <gtest/gtest.h>

#include "platform/os/process.h"
#include "update_fixture.h"

namespace murven::testing {
namespace {

using namespace std::chrono_literals;

::testing::Environment* const loopback =
    ::testing::AddGlobalTestEnvironment(new LoopbackEnvironment);

class HeldFile : public UpdateTest {
protected:
    void TearDown() override {
        let_go();
        UpdateTest::TearDown();
    }
    void hold(const fs::path& path) {
        auto started = platform::os::start_process({HOLD_FILE, {utf8(path)}, {}});
        ASSERT_TRUE(started) << started.error().text;
        m_holder = ::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, (*started)->id());
        fs::path marker = path;
        marker += ".held";
        const auto until = std::chrono::steady_clock::now() + 20s;
        while (!fs::exists(marker) && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(20ms);
        ASSERT_TRUE(fs::exists(marker));
        fs::remove(marker);
    }
    void let_go() {
        if (m_holder == nullptr)
            return;
        ::TerminateProcess(m_holder, 0);
        ::WaitForSingleObject(m_holder, 10000);
        ::CloseHandle(m_holder);
        m_holder = nullptr;
    }

    HANDLE m_holder = nullptr;
};

TEST_F(HeldFile, TheRunFailsWithTheSwapTextAndKeepsTheVerifiedPartUntilTheFileIsLetGo) {
    const Published held = file("data/held.dat", "the new version");
    const Published other = file("data/other.dat", "another file");
    publish(updater_folder, {held, other});
    no_program_manifest();
    write_text(m_game / "data/held.dat", "the old one");
    hold(m_game / "data/held.dat");

    auto summary = update();
    ASSERT_FALSE(summary);
    const std::string prefix =
        "não foi possível trocar data/held.dat (feche o jogo e tente de novo): ";
    EXPECT_TRUE(summary.error().starts_with(prefix)) << summary.error();
    EXPECT_TRUE(summary.error().ends_with(")")) << summary.error();
    EXPECT_NE(summary.error().find(" (os error "), std::string::npos) << summary.error();
    // Both attempts ran; the complete, verified part file stays beside the old file, and the
    // other file is in place.
    EXPECT_EQ(read_text(m_game / "data/held.dat"), "the old one");
    EXPECT_EQ(read_text(m_game / "data/held.dat.part"), held.content);
    EXPECT_EQ(read_text(m_game / "data/other.dat"), other.content);

    let_go();
    auto again = update();
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(read_text(m_game / "data/held.dat"), held.content);
    EXPECT_FALSE(fs::exists(m_game / "data/held.dat.part"));
}

} // namespace
} // namespace murven::testing
