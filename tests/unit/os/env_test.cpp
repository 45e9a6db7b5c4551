#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/os/env.h"
#include "support/os/env.h"

namespace {

using platform::os::env_present;
using platform::os::env_value;
using platform::os::EnvState;
using platform::os::lookup_env;
using test_support::os::set_env;
using test_support::os::unset_env;

constexpr const char* name = "MURVEN_OS_TEST_VARIABLE";

class Env : public testing::Test {
protected:
    void TearDown() override { unset_env(name); }
};

TEST_F(Env, TellsAbsentFromPresentAndEmpty) {
    unset_env(name);
    EXPECT_EQ(lookup_env(name).state, EnvState::absent);
    EXPECT_FALSE(env_value(name).has_value());
    EXPECT_FALSE(env_present(name));

    set_env(name, "");
    EXPECT_EQ(lookup_env(name).state, EnvState::present);
    EXPECT_EQ(env_value(name), std::string());
    EXPECT_TRUE(env_present(name));
}

TEST_F(Env, KeepsTheValueByteForByte) {
    for (const std::string value :
         {"/jogos/cliente", "  spaced  ", "dir/", "\"quoted\"", "Jo\xC3\xA3o", "a=b"}) {
        SCOPED_TRACE(value);
        set_env(name, value);
        const auto lookup = lookup_env(name);
        EXPECT_EQ(lookup.state, EnvState::present);
        EXPECT_EQ(lookup.value, value);
        EXPECT_EQ(env_value(name), value);
    }
}

TEST_F(Env, NamesThatCannotNameAVariableAreAbsent) {
    // The system would find "MURVEN_OS_TEST_VARIABLE=x" when asked for the name "...=x"'s head.
    set_env(name, "x=y");
    const std::string with_equals = std::string(name) + "=x";
    EXPECT_EQ(lookup_env(with_equals).state, EnvState::absent);
    EXPECT_EQ(lookup_env(std::string(name) + std::string(1, '\0')).state, EnvState::absent);
    EXPECT_EQ(lookup_env("").state, EnvState::absent);
}

} // namespace
