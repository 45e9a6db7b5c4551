#include <optional>
#include <string>
#include <system_error>

#include <windows.h>

#include "platform/os/error_text.h"
#include "platform/os/handle_windows.h"
#include "platform/os/process.h"
#include "platform/os/start_windows.h"
#include "platform/os/utf16_windows.h"

namespace platform::os {
namespace {

class ChildProcess : public Process {
public:
    // Closing the handles, when this goes, leaves the program running.
    ChildProcess(HANDLE process, HANDLE thread)
        : m_process(process), m_thread(thread), m_id(::GetProcessId(process)) {}

    std::uint32_t id() const override { return m_id; }

    bool has_ended() override {
        // A look, not a wait. Signalled means ended once its exit code can be read; a failed
        // wait or a failed read counts as running, and the next call asks again.
        if (::WaitForSingleObject(m_process.get(), 0) != WAIT_OBJECT_0)
            return false;
        DWORD code = 0;
        return ::GetExitCodeProcess(m_process.get(), &code) != 0;
    }

private:
    detail::WinHandle m_process;
    detail::WinHandle m_thread;
    std::uint32_t m_id;
};

Unexpected<StartError> failed(DWORD code) {
    return unexpected(error_from_code(static_cast<int>(code)));
}

} // namespace

Expected<std::unique_ptr<Process>, StartError> start_process(const ProcessStart& start) {
    // The system would take a relative program path from the current folder too; fixing it
    // here says so and keeps the command line's first word the same path.
    std::error_code path_error;
    const std::filesystem::path program = std::filesystem::absolute(start.program, path_error);
    if (path_error)
        return failed(ERROR_BAD_PATHNAME);

    std::wstring command_line;
    detail::append_quoted(command_line, program.native());
    for (const std::string& argument : start.arguments) {
        const std::optional<std::wstring> wide = detail::to_utf16(argument);
        if (!wide)
            return failed(ERROR_NO_UNICODE_TRANSLATION);
        command_line += L' ';
        detail::append_quoted(command_line, *wide);
    }

    // The standard handles and no other handle of ours.
    detail::ChildStartup startup;
    // An empty folder keeps ours.
    const wchar_t* folder = start.working_folder.empty() ? nullptr : start.working_folder.c_str();

    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, startup.inherit(),
                          startup.creation_flags(), startup.environment(), folder,
                          startup.startup_info(), &process))
        return failed(::GetLastError());
    return std::unique_ptr<Process>(
        std::make_unique<ChildProcess>(process.hProcess, process.hThread));
}

} // namespace platform::os
