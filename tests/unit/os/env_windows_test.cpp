#include <string>

#include <windows.h>

#include <gtest/gtest.h>

#include "platform/os/env.h"

namespace {

using platform::os::env_present;
using platform::os::env_value;
using platform::os::EnvState;
using platform::os::lookup_env;

constexpr const char* name = "MURVEN_OS_TEST_VARIABLE";
constexpr const wchar_t* wide_name = L"MURVEN_OS_TEST_VARIABLE";

class EnvWindows : public testing::Test {
protected:
    void TearDown() override { ::SetEnvironmentVariableW(wide_name, nullptr); }
};

// UTF-16 with an unpaired surrogate is not Unicode text.
TEST_F(EnvWindows, RefusesAValueWithAnUnpairedSurrogateButSeesItIsThere) {
    for (const std::wstring& value :
         {std::wstring(L"\xD800"), std::wstring(L"a\xDC00z"), std::wstring(L"\xDBFF")}) {
        SCOPED_TRACE(testing::PrintToString(value.size()));
        ASSERT_TRUE(::SetEnvironmentVariableW(wide_name, value.c_str()));
        const auto lookup = lookup_env(name);
        EXPECT_EQ(lookup.state, EnvState::not_unicode);
        EXPECT_TRUE(lookup.value.empty());
        EXPECT_FALSE(env_value(name).has_value());
        EXPECT_TRUE(env_present(name));
    }
}

TEST_F(EnvWindows, ReadsUtf16AsUtf8AndIgnoresTheNamesCase) {
    // "João 😀": a character of the basic plane and one written as a surrogate pair.
    ASSERT_TRUE(::SetEnvironmentVariableW(wide_name, L"Jo\x00E3o \xD83D\xDE00"));
    EXPECT_EQ(env_value("murven_os_test_variable"), "Jo\xC3\xA3o \xF0\x9F\x98\x80");
}

// Values longer than the first buffer come back whole.
TEST_F(EnvWindows, ReadsLongValuesWhole) {
    const std::wstring value(20000, L'x');
    ASSERT_TRUE(::SetEnvironmentVariableW(wide_name, value.c_str()));
    EXPECT_EQ(env_value(name), std::string(20000, 'x'));
}

} // namespace
