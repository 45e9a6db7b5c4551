#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/recording_app_handle.h"
#include "update/progress.h"

namespace {

using murven::emit_progress;
using murven::progress_payload;
using murven::UpdateProgress;

TEST(ProgressPayload, IsCompactJsonWithTheKeysInOrder) {
    constexpr std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    const struct {
        UpdateProgress progress;
        std::string payload;
    } cases[] = {
        {{murven::phase_checking, 1, 2000, 0, 0},
         R"({"phase":"checking","done":1,"total":2000,"bytes":0,"total_bytes":0})"},
        {{murven::phase_done, 0, 0, 0, 0},
         R"({"phase":"done","done":0,"total":0,"bytes":0,"total_bytes":0})"},
        {{murven::phase_downloading, 3, 10, 1048576, 52428800},
         R"({"phase":"downloading","done":3,"total":10,"bytes":1048576,"total_bytes":52428800})"},
        {{murven::phase_downloading, max, max, max, max},
         R"({"phase":"downloading","done":18446744073709551615,"total":18446744073709551615,)"
         R"("bytes":18446744073709551615,"total_bytes":18446744073709551615})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.payload);
        EXPECT_EQ(progress_payload(c.progress), c.payload);
    }
    EXPECT_EQ(progress_payload(cases[0].progress).size(), 68u);
}

TEST(ProgressPayload, EscapesAPhaseThatNeedsIt) {
    // The three fixed phases need no escapes, but the writer must not trust that blindly.
    EXPECT_EQ(progress_payload({"a\"b\\c\n\x01", 0, 0, 0, 0}),
              R"({"phase":"a\"b\\c\n\u0001","done":0,"total":0,"bytes":0,"total_bytes":0})");
}

TEST(EmitProgress, SendsOneProgressEventWithThePayload) {
    test_support::RecordingAppHandle app;
    emit_progress(app, {murven::phase_checking, 1, 2000, 0, 0});
    emit_progress(app, {murven::phase_done, 0, 0, 0, 0});
    const std::vector<test_support::EmittedEvent> expected = {
        {"progress", R"({"phase":"checking","done":1,"total":2000,"bytes":0,"total_bytes":0})"},
        {"progress", R"({"phase":"done","done":0,"total":0,"bytes":0,"total_bytes":0})"},
    };
    EXPECT_EQ(app.emits(), expected);
}

TEST(EmitProgress, DropsWhateverTheShellReports) {
    // No page listening, or a web view that refuses the event: the sender carries on.
    test_support::RecordingAppHandle app(std::vector<std::string>{});
    app.fail_emit("no web view could take the event");
    emit_progress(app, {murven::phase_downloading, 0, 1, 0, 10});
    EXPECT_TRUE(app.emits().empty());

    app.fail_emit(std::nullopt);
    emit_progress(app, {murven::phase_done, 1, 1, 10, 10});
    EXPECT_EQ(app.emits().size(), 1u);
}

} // namespace
