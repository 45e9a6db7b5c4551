// The program's page commands: recognising them and starting each one.
#pragma once

#include <string>
#include <string_view>

#include "platform/base/expected.h"
#include "platform/webshell/core/call.h"

namespace murven {

// The launcher's one command handler. Takes the call when its name is exactly one of the
// five command names (byte for byte: nothing trimmed, letter case counts) and returns
// false for any other name, leaving the refusal to the shell. `open_url` runs at once on the
// calling thread; the other four move the call to a worker of their own and answer later.
bool dispatch_command(webshell::Call& call);

// The `open_url` command: reads {"url": text} and answers null or the error text.
void open_url(webshell::Call& call);

// Opens `url` in the user's browser when it begins with "https://" or "http://" (compared
// byte for byte) and holds no NUL; otherwise "link inválido". Never waits for the browser.
platform::Expected<void, std::string> open_url(std::string_view url);

} // namespace murven
