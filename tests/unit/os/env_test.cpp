#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/os/env.h"

namespace {

using platform::os::env_present;
using platform::os::env_value;
using platform::os::EnvState;
using platform::os::lookup_env;

constexpr const char* name = "MURVEN_OS_TEST_VARIABLE";

class Env : public testing::Test {
protected:
    void TearDown() override { ::unsetenv(name); }
};

TEST_F(Env, TellsAbsentFromPresentAndEmpty) {
    ::unsetenv(name);
    EXPECT_EQ(lookup_env(name).state, EnvState::absent);
    EXPECT_FALSE(env_value(name).has_value());
    EXPECT_FALSE(env_present(name));

    ::setenv(name, "", 1);
    EXPECT_EQ(lookup_env(name).state, EnvState::present);
    EXPECT_EQ(env_value(name), std::string());
    EXPECT_TRUE(env_present(name));
}

TEST_F(Env, KeepsTheValueByteForByte) {
    for (const std::string value :
         {"/jogos/cliente", "  spaced  ", "dir/", "\"quoted\"", "Jo\xC3\xA3o", "a=b"}) {
        SCOPED_TRACE(value);
        ::setenv(name, value.c_str(), 1);
        const auto lookup = lookup_env(name);
        EXPECT_EQ(lookup.state, EnvState::present);
        EXPECT_EQ(lookup.value, value);
        EXPECT_EQ(env_value(name), value);
    }
}

TEST_F(Env, RefusesAValueThatIsNotUtf8ButSeesItIsThere) {
    for (const std::string value : {"\xFF", "caf\xE9", "\xED\xA0\x80", "\xC0\xAF"}) {
        SCOPED_TRACE(testing::PrintToString(value));
        ::setenv(name, value.c_str(), 1);
        const auto lookup = lookup_env(name);
        EXPECT_EQ(lookup.state, EnvState::not_unicode);
        EXPECT_TRUE(lookup.value.empty());
        EXPECT_FALSE(env_value(name).has_value());
        EXPECT_TRUE(env_present(name));
    }
}

TEST_F(Env, NamesThatCannotNameAVariableAreAbsent) {
    // getenv would find "MURVEN_OS_TEST_VARIABLE=x" when asked for the name "...=x"'s head.
    ::setenv(name, "x=y", 1);
    const std::string with_equals = std::string(name) + "=x";
    EXPECT_EQ(lookup_env(with_equals).state, EnvState::absent);
    EXPECT_EQ(lookup_env(std::string(name) + std::string(1, '\0')).state, EnvState::absent);
    EXPECT_EQ(lookup_env("").state, EnvState::absent);
}

} // namespace
