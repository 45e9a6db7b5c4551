#include "platform/webshell/facilities/events.h"

namespace webshell {

void EventHub::listen(std::string_view webview, std::string_view event, std::uint64_t id) {
    std::lock_guard lock(m_mutex);
    auto view = m_listeners.find(webview);
    if (view == m_listeners.end())
        view = m_listeners.emplace(std::string(webview), decltype(view->second){}).first;
    auto list = view->second.find(event);
    if (list == view->second.end())
        list = view->second.emplace(std::string(event), std::set<std::uint64_t>{}).first;
    list->second.insert(id);
}

void EventHub::unlisten(std::string_view webview, std::string_view event, std::uint64_t id) {
    std::lock_guard lock(m_mutex);
    const auto view = m_listeners.find(webview);
    if (view == m_listeners.end())
        return;
    const auto list = view->second.find(event);
    if (list == view->second.end())
        return;
    list->second.erase(id);
    if (list->second.empty())
        view->second.erase(list);
}

void EventHub::forget(std::string_view webview) {
    std::lock_guard lock(m_mutex);
    const auto view = m_listeners.find(webview);
    if (view != m_listeners.end())
        m_listeners.erase(view);
}

std::vector<EventHub::Target>
EventHub::targets(std::string_view event, std::optional<std::string_view> only_webview) const {
    std::lock_guard lock(m_mutex);
    std::vector<Target> out;
    for (const auto& [webview, events] : m_listeners) {
        if (only_webview && *only_webview != webview)
            continue;
        const auto list = events.find(event);
        if (list == events.end() || list->second.empty())
            continue;
        out.push_back({webview, {list->second.begin(), list->second.end()}});
    }
    return out;
}

} // namespace webshell
