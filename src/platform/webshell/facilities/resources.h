// The objects a page holds by identifier (images, menus and their items). Each belongs to
// the web view that made it: another web view cannot reach it, and it goes away when its
// web view loads a new page or closes, so a page that never releases what it made leaks
// nothing past its own life.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/base/expected.h"

namespace webshell {

class Resource {
public:
    virtual ~Resource() = default;
};

class ResourceTable {
public:
    // Adds `resource` for web view `owner` and gives its identifier. Identifiers start at 1
    // and are never used twice in a run, so a stale one can never reach a newer object.
    std::uint64_t add(std::string_view owner, std::shared_ptr<Resource> resource);

    // Puts `resource` back under its earlier identifier `rid` when the table no longer
    // holds it (a page released its handle of an object that lives on inside another).
    void restore(std::uint64_t rid, std::string_view owner, std::shared_ptr<Resource> resource);

    // The resource `rid` of web view `owner`, or nothing (unknown, released, another web
    // view's).
    std::shared_ptr<Resource> find(std::string_view owner, std::uint64_t rid) const;

    // The resource as a `T`, or the page's text: "resource id N is invalid" when there is
    // none, "resource id N is not <what>" when it is of another kind.
    template <class T>
    platform::Expected<std::shared_ptr<T>, std::string>
    get(std::string_view owner, std::uint64_t rid, std::string_view what) const {
        std::shared_ptr<Resource> found = find(owner, rid);
        if (!found)
            return platform::unexpected(invalid_text(rid));
        std::shared_ptr<T> typed = std::dynamic_pointer_cast<T>(found);
        if (!typed) {
            return platform::unexpected("resource id " + std::to_string(rid) + " is not " +
                                        std::string(what));
        }
        return typed;
    }

    // Releases `rid` of web view `owner`; false when there was none to release.
    bool close(std::string_view owner, std::uint64_t rid);

    // Releases every resource of web view `owner`.
    void forget(std::string_view owner);

    std::size_t size() const;

    static std::string invalid_text(std::uint64_t rid);

private:
    struct Entry {
        std::string owner;
        std::shared_ptr<Resource> resource;
    };

    mutable std::mutex m_mutex;
    std::uint64_t m_next = 1;
    std::map<std::uint64_t, Entry> m_entries;
};

} // namespace webshell
