#include <gtest/gtest.h>

#include "platform/webshell/core/context.h"

namespace webshell {
namespace {

TEST(SemVer, ReadsValidVersions) {
    struct Row {
        const char* text;
        SemVer expected;
    };
    const Row rows[] = {
        {"0.1.0", {0, 1, 0, "", ""}},
        {"1.2.3-alpha.1", {1, 2, 3, "alpha.1", ""}},
        {"1.2.3+build.5", {1, 2, 3, "", "build.5"}},
        {"1.2.3-rc.1+exp.sha.5114f85", {1, 2, 3, "rc.1", "exp.sha.5114f85"}},
        {"1.0.0-x-y-z.--", {1, 0, 0, "x-y-z.--", ""}},
        {"1.0.0+001", {1, 0, 0, "", "001"}},
        {"18446744073709551615.0.0", {18446744073709551615ull, 0, 0, "", ""}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        const auto version = parse_semver(row.text);
        ASSERT_TRUE(version.has_value());
        EXPECT_EQ(*version, row.expected);
    }
}

TEST(SemVer, RefusesInvalidVersions) {
    for (const char* text : {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.02.3", "1.2.03", "v1.2.3",
                             "1.2.3-", "1.2.3+", "1.2.3-01", "1.2.3-a..b", "1.2.3-a_b", " 1.2.3",
                             "1.2.3 ", "18446744073709551616.0.0", "1.-2.3", "a.b.c"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(parse_semver(text).has_value());
    }
}

} // namespace
} // namespace webshell
