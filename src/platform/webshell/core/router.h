// Routing of page calls: the shell's own facilities ("<facility>:<command>", checked against
// the permission list first) or the program's command handler (names without ':').
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "platform/webshell/core/call.h"
#include "platform/webshell/facilities/acl.h"

namespace webshell {

using FacilityCommandFn = std::function<void(Call& call)>;

class Router {
public:
    Router(const PermissionList& permissions, CommandHandler handler);

    // Makes `full_name` ("window:minimize") a command the shell carries out itself.
    void add(std::string full_name, FacilityCommandFn fn);

    // Decides one call and hands it on; every refusal answers the call:
    //   a program command from a page the page protocol did not serve:
    //     "Command <name> not allowed from a page the application did not serve"
    //   a facility call the list does not allow: "Command <full name> not allowed by ACL"
    //   a granted tray call: "Command <full name> not available: no tray facility"
    //   an unknown name: "Command <name> not found"
    void deliver(Call& call, const CallOrigin& origin) const;

    // Reads one message posted by the injected script (see ipc.h) and delivers its call,
    // answered through `answer_for(id)`. Every keyed message with an id is answered exactly
    // once: a body that cannot be read is rejected with the reader's text. A message without
    // the run's key, or without an id, is dropped unanswered: a page cannot probe the channel.
    using AnswerFactory = std::function<std::shared_ptr<AnswerChannel>(std::uint64_t id)>;
    void receive(std::string_view message, std::string_view key, const CallOrigin& origin,
                 std::shared_ptr<AppHandle> app, const AnswerFactory& answer_for) const;

private:
    const PermissionList& m_permissions;
    CommandHandler m_handler;
    std::map<std::string, FacilityCommandFn, std::less<>> m_facilities;
};

std::string not_found_text(std::string_view name);

} // namespace webshell
