#include "platform/webshell/core/router.h"

#include "platform/webshell/core/ipc.h"
#include "platform/webshell/core/spellings.h"

namespace webshell {

Router::Router(const PermissionList& permissions, CommandHandler handler)
    : m_permissions(permissions), m_handler(handler) {}

void Router::add(std::string full_name, FacilityCommandFn fn) {
    m_facilities.insert_or_assign(std::move(full_name), std::move(fn));
}

std::string not_found_text(std::string_view name) {
    std::string text = "Command ";
    text += name;
    text += " not found";
    return text;
}

void Router::deliver(Call& call, const CallOrigin& origin) const {
    const std::string& name = call.name();
    const std::size_t separator = name.find(facility_separator);
    if (separator == std::string::npos) {
        if (!origin.local_page) {
            call.reject("Command " + name +
                        " not allowed from a page the application did not serve");
            return;
        }
        if (m_handler == nullptr || !m_handler(call))
            call.reject(not_found_text(name));
        return;
    }
    if (!acl_allows(m_permissions, name, origin)) {
        call.reject(acl_refusal(name));
        return;
    }
    const auto found = m_facilities.find(name);
    if (found != m_facilities.end()) {
        found->second(call);
        return;
    }
    if (std::string_view(name).substr(0, separator) == "tray") {
        call.reject("Command " + name + " not available: no tray facility");
        return;
    }
    call.reject(not_found_text(name));
}

void Router::receive(std::string_view message, std::string_view key, const CallOrigin& origin,
                     std::shared_ptr<AppHandle> app, const AnswerFactory& answer_for) const {
    auto read = read_ipc_message(message, key);
    if (!read) {
        if (read.error().fault == IpcFault::unreadable)
            answer_for(read.error().id)->reject(std::move(read.error().text));
        return;
    }
    Call call(std::move(read->command), std::move(read->args), std::string(origin.window_label),
              std::string(origin.webview_label), std::move(app), answer_for(read->id));
    deliver(call, origin);
}

} // namespace webshell
