#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "platform/os/env.h"

namespace {

using platform::os::env_present;
using platform::os::env_value;
using platform::os::EnvState;
using platform::os::lookup_env;

constexpr const char* name = "MURVEN_OS_TEST_VARIABLE";

TEST(EnvLinux, RefusesAValueThatIsNotUtf8ButSeesItIsThere) {
    for (const std::string value : {"\xFF", "caf\xE9", "\xED\xA0\x80", "\xC0\xAF"}) {
        SCOPED_TRACE(testing::PrintToString(value));
        ::setenv(name, value.c_str(), 1);
        const auto lookup = lookup_env(name);
        EXPECT_EQ(lookup.state, EnvState::not_unicode);
        EXPECT_TRUE(lookup.value.empty());
        EXPECT_FALSE(env_value(name).has_value());
        EXPECT_TRUE(env_present(name));
    }
    ::unsetenv(name);
}

} // namespace
