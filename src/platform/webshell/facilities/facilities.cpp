#include "platform/webshell/facilities/facilities.h"

#include <vector>

#include "platform/os/folders.h"
#include "platform/webshell/core/ipc.h"
#include "platform/webshell/facilities/facility_args.h"

namespace webshell {
namespace {

using platform::json::Value;

FacilityCommandFn constant(std::string json) {
    return [json = std::move(json)](Call& call) {
        call.resolve(json);
    };
}

std::string join_paths(const std::vector<std::string>& parts) {
    std::string out;
    for (const std::string& part : parts) {
        if (part.empty())
            continue;
        if (part.front() == '/' || out.empty())
            out = part;
        else {
            if (out.back() != '/')
                out += '/';
            out += part;
        }
    }
    return normalize_path(out);
}

void add_app(Router& router, const Context& context) {
    router.add("app:name", constant(json_string(context.product_name)));
    router.add("app:version", constant(json_string(context.version)));
    router.add("app:identifier", constant(json_string(context.identifier)));
    router.add("app:shell_version", constant(json_string(shell_version)));
    // Packages of this build are not told apart by the shell.
    router.add("app:package_kind", constant(json_string("unknown")));
    router.add("app:supports_multiple_windows", constant("true"));
    // The shell sends no application events yet, so a listener only needs to be accepted.
    router.add("app:register_listener", constant("null"));
    router.add("app:remove_listener", constant("null"));
}

void add_path(Router& router, const std::string& identifier) {
    router.add("path:normalize", answering([](const Call& call) -> FacilityAnswer {
                   auto path = call.string_arg("path");
                   if (!path)
                       return platform::unexpected(path.error());
                   return json_string(normalize_path(*path));
               }));
    router.add("path:join", answering([](const Call& call) -> FacilityAnswer {
                   auto parts = string_list_arg(call, "paths");
                   if (!parts)
                       return platform::unexpected(parts.error());
                   const std::string joined = join_paths(*parts);
                   return json_string(joined.empty() ? "." : joined);
               }));
    router.add("path:resolve", answering([](const Call& call) -> FacilityAnswer {
                   auto parts = string_list_arg(call, "paths");
                   if (!parts)
                       return platform::unexpected(parts.error());
                   parts->insert(parts->begin(), platform::os::current_folder());
                   return json_string(join_paths(*parts));
               }));
    auto path_fn = [](std::string (*fn)(std::string_view)) {
        return answering([fn](const Call& call) -> FacilityAnswer {
            auto path = call.string_arg("path");
            if (!path)
                return platform::unexpected(path.error());
            return json_string(fn(*path));
        });
    };
    router.add("path:dirname", path_fn(&dirname_of));
    router.add("path:extname", path_fn(&extname_of));
    router.add("path:basename", path_fn(&basename_of));
    router.add("path:is_absolute", answering([](const Call& call) -> FacilityAnswer {
                   auto path = call.string_arg("path");
                   if (!path)
                       return platform::unexpected(path.error());
                   return std::string(!path->empty() && path->front() == '/' ? "true" : "false");
               }));
    router.add(
        "path:resolve_directory", answering([identifier](const Call& call) -> FacilityAnswer {
            auto directory = call.string_arg("directory");
            if (!directory)
                return platform::unexpected(directory.error());
            auto base = platform::os::well_known_directory(*directory, identifier);
            if (!base)
                return platform::unexpected(base.error());
            std::vector<std::string> parts{*base};
            if (const Value* path = call.json_args() ? call.json_args()->find("path") : nullptr) {
                if (const std::string* text = path->get_if<std::string>())
                    parts.push_back(*text);
            }
            return json_string(join_paths(parts));
        }));
}

void add_event(Router& router, const PortableFacilities& env) {
    EventHub* hub = env.events;
    router.add("event:listen", [hub](Call& call) {
        auto event = call.string_arg("event");
        if (!event)
            return call.reject(event.error());
        if (!valid_event_name(*event))
            return call.reject("invalid event name `" + *event + "`");
        auto id = u64_arg(call, "handler");
        if (!id)
            return call.reject(id.error());
        hub->listen(call.webview_label(), *event, *id);
        call.resolve(std::to_string(*id));
    });
    router.add("event:unlisten", [hub](Call& call) {
        auto event = call.string_arg("event");
        if (!event)
            return call.reject(event.error());
        auto id = u64_arg(call, "eventId");
        if (!id)
            return call.reject(id.error());
        hub->unlisten(call.webview_label(), *event, *id);
        call.resolve_null();
    });
    auto emit_fn = [emit = env.emit](bool targeted) {
        return [emit, targeted](Call& call) {
            auto event = call.string_arg("event");
            if (!event)
                return call.reject(event.error());
            if (!valid_event_name(*event))
                return call.reject("invalid event name `" + *event + "`");
            std::optional<std::string> target;
            if (targeted) {
                auto label = call.string_arg("target");
                if (!label)
                    return call.reject(label.error());
                target = std::move(*label);
            }
            const Value* payload = call.json_args() ? call.json_args()->find("payload") : nullptr;
            const std::string payload_json = payload ? platform::json::write(*payload) : "null";
            emit(*event, payload_json,
                 target ? std::optional<std::string_view>(*target) : std::nullopt);
            call.resolve_null();
        };
    };
    router.add("event:emit", emit_fn(false));
    router.add("event:emit_to", emit_fn(true));
}

} // namespace

std::string json_string(std::string_view text) {
    std::string out;
    platform::json::write_string(out, text);
    return out;
}

std::string normalize_path(std::string_view path) {
    const bool absolute = !path.empty() && path.front() == '/';
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t slash = path.find('/', start);
        if (slash == std::string_view::npos)
            slash = path.size();
        const std::string_view part = path.substr(start, slash - start);
        if (part == "..") {
            if (!parts.empty() && parts.back() != "..")
                parts.pop_back();
            else if (!absolute)
                parts.push_back(part);
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = slash + 1;
    }
    std::string out = absolute ? "/" : "";
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0)
            out += '/';
        out += parts[i];
    }
    if (out.empty())
        out = ".";
    return out;
}

std::string dirname_of(std::string_view path) {
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos)
        return ".";
    if (slash == 0)
        return "/";
    return std::string(path.substr(0, slash));
}

std::string basename_of(std::string_view path) {
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    const std::size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string extname_of(std::string_view path) {
    const std::string name = basename_of(path);
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0)
        return "";
    return name.substr(dot);
}

void add_portable_facilities(Router& router, const PortableFacilities& facilities) {
    add_app(router, *facilities.context);
    add_path(router, facilities.context->identifier);
    add_event(router, facilities);
    router.add("resources:close", [resources = facilities.resources](Call& call) {
        auto rid = u64_arg(call, "rid");
        if (!rid)
            return call.reject(rid.error());
        if (resources == nullptr || !resources->close(call.webview_label(), *rid))
            return call.reject(ResourceTable::invalid_text(*rid));
        call.resolve_null();
    });
}

} // namespace webshell
