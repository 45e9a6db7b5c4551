#include "platform/webshell/facilities/resources.h"

#include <vector>

namespace webshell {

std::uint64_t ResourceTable::add(std::string_view owner, std::shared_ptr<Resource> resource) {
    std::lock_guard lock(m_mutex);
    const std::uint64_t rid = m_next++;
    m_entries.emplace(rid, Entry{std::string(owner), std::move(resource)});
    return rid;
}

void ResourceTable::restore(std::uint64_t rid, std::string_view owner,
                            std::shared_ptr<Resource> resource) {
    std::lock_guard lock(m_mutex);
    if (rid == 0 || rid >= m_next)
        return;
    m_entries.try_emplace(rid, Entry{std::string(owner), std::move(resource)});
}

std::shared_ptr<Resource> ResourceTable::find(std::string_view owner, std::uint64_t rid) const {
    std::lock_guard lock(m_mutex);
    const auto found = m_entries.find(rid);
    if (found == m_entries.end() || found->second.owner != owner)
        return nullptr;
    return found->second.resource;
}

bool ResourceTable::close(std::string_view owner, std::uint64_t rid) {
    std::shared_ptr<Resource> released;
    {
        std::lock_guard lock(m_mutex);
        const auto found = m_entries.find(rid);
        if (found == m_entries.end() || found->second.owner != owner)
            return false;
        released = std::move(found->second.resource);
        m_entries.erase(found);
    }
    // The object may own others (a menu its items); they go after the lock is let go.
    return true;
}

void ResourceTable::forget(std::string_view owner) {
    std::vector<std::shared_ptr<Resource>> released;
    std::lock_guard lock(m_mutex);
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        if (it->second.owner == owner) {
            released.push_back(std::move(it->second.resource));
            it = m_entries.erase(it);
        } else {
            ++it;
        }
    }
}

std::size_t ResourceTable::size() const {
    std::lock_guard lock(m_mutex);
    return m_entries.size();
}

std::string ResourceTable::invalid_text(std::uint64_t rid) {
    return "resource id " + std::to_string(rid) + " is invalid";
}

} // namespace webshell
