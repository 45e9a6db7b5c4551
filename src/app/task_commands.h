// The commands that run away from the main thread. Each takes the whole call and answers it
// itself, from its worker thread.
#pragma once

#include "platform/webshell/core/call.h"

namespace murven {

void run_check_and_update(webshell::Call call);
void run_play(webshell::Call call);
void run_fetch_news(webshell::Call call);
void run_fetch_status(webshell::Call call);

} // namespace murven
