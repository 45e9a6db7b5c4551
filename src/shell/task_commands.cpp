#include "shell/task_commands.h"

#include "update/check_and_update.h"

// The launch and information services are not part of this build yet; until each lands,
// its command answers with a text that says so.
namespace murven {

void run_check_and_update(webshell::Call call) {
    auto summary = check_and_update(*call.app());
    if (!summary) {
        call.reject(std::move(summary.error()));
        return;
    }
    call.resolve(summary_json(*summary));
}

void run_play(webshell::Call call) {
    call.reject("play: ainda não disponível nesta versão");
}

void run_fetch_news(webshell::Call call) {
    call.reject("fetch_news: ainda não disponível nesta versão");
}

void run_fetch_status(webshell::Call call) {
    call.reject("fetch_status: ainda não disponível nesta versão");
}

} // namespace murven
