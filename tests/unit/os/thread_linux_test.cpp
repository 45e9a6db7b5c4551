#include <pthread.h>

#include <gtest/gtest.h>

#include "platform/os/thread.h"

namespace {

using platform::os::ErrorKind;
using platform::os::run_on_new_thread;

TEST(ThreadLinux, CarriesItsNameCutToWhatTheSystemKeeps) {
    char name[32] = {};
    ASSERT_TRUE(run_on_new_thread(
        [&] { pthread_getname_np(pthread_self(), name, sizeof name); },
        {.name = "murven-a-long-thread-name", .stack_size = platform::os::thread_stack_size}));
    EXPECT_STREQ(name, "murven-a-long-t");
}

TEST(ThreadLinux, AStackTheSystemRefusesIsAnInputErrorAndTheWorkNeverRuns) {
    bool ran = false;
    const auto started = run_on_new_thread([&] { ran = true; }, {.name = "", .stack_size = 1});
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().kind, ErrorKind::invalid_input);
    EXPECT_EQ(started.error().text, "Invalid argument (os error 22)");
    EXPECT_FALSE(ran);
}

} // namespace
