#include "shell/task_commands.h"

#include <utility>

#include "launch/documents.h"
#include "launch/play.h"
#include "platform/json/value.h"

// The update service and the launch and information services are not part of this build
// yet; until each lands, its command answers with a text that says so.
namespace murven {

void run_check_and_update(webshell::Call call) {
    call.reject("check_and_update: ainda não disponível nesta versão");
}

void run_play(webshell::Call call) {
    // Arguments that the page passes anyway are not read.
    auto played = play(call.app());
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
