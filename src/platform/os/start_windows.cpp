#include "platform/os/start_windows.h"

#include "platform/os/own_env_windows.h"

namespace platform::os::detail {

void append_quoted(std::wstring& command_line, std::wstring_view argument) {
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring_view::npos) {
        command_line += argument;
        return;
    }
    command_line += L'"';
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"')
            command_line.append(backslashes * 2 + 1, L'\\');
        else
            command_line.append(backslashes, L'\\');
        backslashes = 0;
        command_line += c;
    }
    command_line.append(backslashes * 2, L'\\');
    command_line += L'"';
}

namespace {

bool usable(HANDLE handle) {
    return handle != nullptr && handle != INVALID_HANDLE_VALUE;
}

// An inheritable duplicate of `handle`, or null when it cannot be made.
HANDLE inheritable_copy(HANDLE handle) {
    HANDLE copy = nullptr;
    if (!::DuplicateHandle(::GetCurrentProcess(), handle, ::GetCurrentProcess(), &copy, 0, TRUE,
                           DUPLICATE_SAME_ACCESS))
        return nullptr;
    return copy;
}

} // namespace

ChildStartup::ChildStartup() : m_environment(child_environment()) {
    // The extended size only with the list that it carries.
    m_startup.StartupInfo.cb = sizeof m_startup.StartupInfo;
    const DWORD which[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    HANDLE* slots[] = {&m_startup.StartupInfo.hStdInput, &m_startup.StartupInfo.hStdOutput,
                       &m_startup.StartupInfo.hStdError};
    for (std::size_t k = 0; k < 3; ++k) {
        const HANDLE standard = ::GetStdHandle(which[k]);
        if (!usable(standard))
            continue;
        // Output and error are often one handle: it is duplicated once for each, and each
        // duplicate is listed once.
        const HANDLE copy = inheritable_copy(standard);
        if (copy == nullptr)
            continue;
        m_duplicates.emplace_back(copy);
        m_listed.push_back(copy);
        *slots[k] = copy;
    }
    if (m_listed.empty())
        return;
    SIZE_T size = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    m_list_memory.resize(size);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(m_list_memory.data());
    if (!::InitializeProcThreadAttributeList(list, 1, 0, &size))
        return;
    if (!::UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, m_listed.data(),
                                     m_listed.size() * sizeof(HANDLE), nullptr, nullptr)) {
        ::DeleteProcThreadAttributeList(list);
        return;
    }
    // Without the list nothing is inherited, not even the standard handles: never more.
    m_list = list;
    m_startup.StartupInfo.cb = sizeof m_startup;
    m_startup.lpAttributeList = list;
    m_startup.StartupInfo.dwFlags |= STARTF_USESTDHANDLES;
}

ChildStartup::~ChildStartup() {
    if (m_list != nullptr)
        ::DeleteProcThreadAttributeList(m_list);
}

} // namespace platform::os::detail
