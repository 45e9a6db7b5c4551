// Who listens to which event: the shell's record of the pages' listeners, by web view.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace webshell {

class EventHub {
public:
    void listen(std::string_view webview, std::string_view event, std::uint64_t id);
    void unlisten(std::string_view webview, std::string_view event, std::uint64_t id);
    // A web view that loads a new page or goes away loses every listener of its old page.
    void forget(std::string_view webview);

    struct Target {
        std::string webview;
        std::vector<std::uint64_t> ids;
    };
    // The web views (only `only_webview` when given) listening to `event`, with their ids.
    std::vector<Target> targets(std::string_view event,
                                std::optional<std::string_view> only_webview = {}) const;

private:
    mutable std::mutex m_mutex;
    // web view -> event -> listener ids
    std::map<std::string, std::map<std::string, std::set<std::uint64_t>, std::less<>>, std::less<>>
        m_listeners;
};

} // namespace webshell
