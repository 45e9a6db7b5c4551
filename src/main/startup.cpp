#include "main/startup.h"

#include <cerrno>
#include <optional>
#include <string_view>

#include <pthread.h>

#include "platform/os/error_text.h"

namespace murven {

namespace {

struct Job {
    std::unique_ptr<webshell::AssetProvider> assets;
    std::optional<AppContext> result;
};

void* config_thread_main(void* raw) {
    auto* job = static_cast<Job*>(raw);
    ::pthread_setname_np(::pthread_self(), config_thread_name);
    job->result.emplace(build_context(std::move(job->assets)));
    return nullptr;
}

// Owns a pthread_attr_t for as long as the thread is being created.
class ThreadAttributes {
public:
    ThreadAttributes() { m_error = ::pthread_attr_init(&m_attr); }
    ThreadAttributes(const ThreadAttributes&) = delete;
    ThreadAttributes& operator=(const ThreadAttributes&) = delete;
    ~ThreadAttributes() {
        if (m_error == 0)
            ::pthread_attr_destroy(&m_attr);
    }
    int error() const { return m_error; }
    pthread_attr_t* get() { return &m_attr; }

private:
    pthread_attr_t m_attr{};
    int m_error = 0;
};

// The errors that creating a thread and setting up its attributes can give.
std::string_view failure_kind(int code) {
    switch (code) {
    case EAGAIN:
        return "resource temporarily exhausted";
    case ENOMEM:
        return "out of memory";
    case EINVAL:
        return "invalid input";
    case EPERM:
        return "permission denied";
    default:
        return "other";
    }
}

} // namespace

std::string thread_creation_failure(int code) {
    const std::string text = platform::os::os_error_text(code);
    // os_error_text ends in ")", which the kind joins.
    return "unable to create thread with 8MiB stack: " + text.substr(0, text.size() - 1) +
           ", kind: " + std::string(failure_kind(code)) + ")";
}

platform::Expected<AppContext, std::string>
build_context_on_config_thread(std::unique_ptr<webshell::AssetProvider> assets) {
    auto failed = [](int code) {
        return platform::unexpected(thread_creation_failure(code));
    };
    ThreadAttributes attributes;
    if (attributes.error() != 0)
        return failed(attributes.error());
    if (const int error = ::pthread_attr_setstacksize(attributes.get(), config_thread_stack))
        return failed(error);
    Job job{std::move(assets), std::nullopt};
    pthread_t thread{};
    if (const int error = ::pthread_create(&thread, attributes.get(), &config_thread_main, &job))
        return failed(error);
    ::pthread_join(thread, nullptr);
    return std::move(*job.result);
}

} // namespace murven
