#include <memory>
#include <string>

#include <pthread.h>

#include "platform/base/handle.h"
#include "platform/os/thread.h"

namespace platform::os {
namespace {

struct Job {
    std::function<void()> work;
    std::string name;
};

void* thread_main(void* raw) {
    const std::unique_ptr<Job> job(static_cast<Job*>(raw));
    if (!job->name.empty())
        ::pthread_setname_np(::pthread_self(), job->name.substr(0, 15).c_str());
    job->work();
    return nullptr;
}

// Owns a pthread_attr_t for as long as the thread is being created.
using ThreadAttributes = InitializedValue<pthread_attr_t, pthread_attr_init, pthread_attr_destroy>;

Expected<pthread_t, Error> create(std::function<void()> work, const ThreadStart& start,
                                  bool detached) {
    ThreadAttributes attributes;
    if (attributes.error() != 0)
        return unexpected(error_from_code(attributes.error()));
    if (const int error = ::pthread_attr_setstacksize(attributes.get(), start.stack_size))
        return unexpected(error_from_code(error));
    if (detached) {
        if (const int error =
                ::pthread_attr_setdetachstate(attributes.get(), PTHREAD_CREATE_DETACHED))
            return unexpected(error_from_code(error));
    }
    auto job = std::make_unique<Job>(Job{std::move(work), std::string(start.name)});
    pthread_t thread{};
    if (const int error = ::pthread_create(&thread, attributes.get(), &thread_main, job.get()))
        return unexpected(error_from_code(error));
    // The thread owns the job now.
    static_cast<void>(job.release());
    return thread;
}

} // namespace

Expected<void, Error> start_detached_thread(std::function<void()> work, ThreadStart start) {
    auto created = create(std::move(work), start, true);
    if (!created)
        return unexpected(std::move(created.error()));
    return {};
}

Expected<void, Error> run_on_new_thread(std::function<void()> work, ThreadStart start) {
    auto created = create(std::move(work), start, false);
    if (!created)
        return unexpected(std::move(created.error()));
    ::pthread_join(*created, nullptr);
    return {};
}

} // namespace platform::os
