#include "app/task_commands.h"

#include <utility>

#include "launch/documents.h"
#include "launch/play.h"
#include "platform/json/value.h"
#include "update/check_and_update.h"
#include "update/game_folder.h"

// The four commands that leave the main thread: each runs on a worker of its own and answers
// the page once, with its value or its failure text.
namespace murven {

// The game folder is resolved once, as each command that works in it starts, and handed down.

void run_check_and_update(webshell::Call call) {
    auto folder = game_dir();
    if (!folder) {
        call.reject(std::move(folder.error()));
        return;
    }
    auto summary = check_and_update(*call.app(), *folder);
    if (!summary) {
        call.reject(std::move(summary.error()));
        return;
    }
    call.resolve(summary_json(*summary));
}

void run_play(webshell::Call call) {
    // Arguments that the page passes anyway are not read.
    auto folder = game_dir();
    if (!folder) {
        call.reject(std::move(folder.error()));
        return;
    }
    auto played = play(*folder, call.app());
    if (!played) {
        call.reject(std::move(played.error()));
        return;
    }
    call.resolve_null();
}

void run_fetch_news(webshell::Call call) {
    auto news = fetch_news();
    if (!news) {
        call.reject(std::move(news.error()));
        return;
    }
    call.resolve(platform::json::write(*news));
}

void run_fetch_status(webshell::Call call) {
    auto status = fetch_status();
    if (!status) {
        call.reject(std::move(status.error()));
        return;
    }
    call.resolve(platform::json::write(*status));
}

} // namespace murven
