#include "main/startup.h"

#include <optional>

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

} // namespace

platform::Expected<AppContext, std::string>
build_context_on_config_thread(std::unique_ptr<webshell::AssetProvider> assets) {
    auto failed = [](int code) {
        return platform::unexpected("unable to create thread with 8MiB stack: " +
                                    platform::os::os_error_text(code));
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
