#include <memory>
#include <string>

#include <process.h>
#include <windows.h>

#include "platform/os/handle_windows.h"
#include "platform/os/thread.h"
#include "platform/os/utf16_windows.h"

namespace platform::os {
namespace {

struct Job {
    std::function<void()> work;
    std::wstring name; // empty: the thread keeps the name the system gives it
};

// SetThreadDescription is looked up when it is first needed: Windows before 10 1607 lacks
// it, and so do the headers of the toolchain we build with.
void name_this_thread(const std::wstring& name) {
    using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
    static const auto set = reinterpret_cast<SetDescription>(reinterpret_cast<void*>(
        ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "SetThreadDescription")));
    if (set != nullptr)
        set(::GetCurrentThread(), name.c_str());
}

unsigned __stdcall thread_main(void* raw) {
    const std::unique_ptr<Job> job(static_cast<Job*>(raw));
    if (!job->name.empty())
        name_this_thread(job->name);
    job->work();
    return 0;
}

using ThreadHandle = detail::WinHandle;

// _beginthreadex rather than CreateThread: the C runtime sets up its per-thread state.
Expected<ThreadHandle, Error> create(std::function<void()> work, const ThreadStart& start) {
    auto job = std::make_unique<Job>();
    job->work = std::move(work);
    if (!start.name.empty())
        job->name = detail::to_utf16(start.name).value_or(std::wstring()); // none if not UTF-8
    // The size is the stack's reservation, as for the main thread; pages are committed as
    // the stack grows.
    const auto handle =
        ::_beginthreadex(nullptr, static_cast<unsigned>(start.stack_size), &thread_main, job.get(),
                         STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (handle == 0)
        return unexpected(error_from_code(static_cast<int>(::GetLastError())));
    // The thread owns the job now.
    static_cast<void>(job.release());
    // _beginthreadex hands the thread's handle out as an integer; turning it back is the
    // documented use, and a handle is never dereferenced, so no pointer's origin is lost.
    // NOLINTNEXTLINE(performance-no-int-to-ptr)
    return ThreadHandle(reinterpret_cast<HANDLE>(handle));
}

} // namespace

Expected<void, Error> start_detached_thread(std::function<void()> work, ThreadStart start) {
    auto created = create(std::move(work), start);
    if (!created)
        return unexpected(std::move(created.error()));
    return {};
}

Expected<void, Error> run_on_new_thread(std::function<void()> work, ThreadStart start) {
    auto created = create(std::move(work), start);
    if (!created)
        return unexpected(std::move(created.error()));
    ::WaitForSingleObject(created->get(), INFINITE);
    return {};
}

} // namespace platform::os
