// Builder and Application over whichever backend the build links: portable code, built into
// each backend's library because it calls that backend's make_backend().
#include "platform/webshell/core/application.h"

#include "platform/webshell/core/ipc.h"
#include "platform/webshell/core/shell.h"

namespace webshell {

struct Builder::State {
    std::string key;
    CommandHandler handler = nullptr;
};

Builder::Builder() : m_state(std::make_unique<State>()) {
    prepare_process();
    m_state->key = make_ipc_key();
}
Builder::~Builder() = default;
Builder::Builder(Builder&&) noexcept = default;

Builder& Builder::command_handler(CommandHandler handler) & {
    m_state->handler = handler;
    return *this;
}

Builder&& Builder::command_handler(CommandHandler handler) && {
    m_state->handler = handler;
    return std::move(*this);
}

struct Application::Impl {
    std::shared_ptr<Shell> shell;
};

platform::Expected<Application, std::string> Builder::build(Context context) && {
    auto backend = make_backend();
    if (!backend)
        return platform::unexpected(std::move(backend.error()));
    auto shell = std::make_shared<Shell>(std::move(context), m_state->handler, m_state->key,
                                         std::move(*backend));
    if (auto prepared = shell->prepare(); !prepared)
        return platform::unexpected(std::move(prepared.error()));
    return Application(std::make_unique<Application::Impl>(Application::Impl{std::move(shell)}));
}

Application::Application(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
Application::Application(Application&&) noexcept = default;
Application::~Application() = default;

std::shared_ptr<AppHandle> Application::handle() const {
    return m_impl->shell;
}

void Application::run() && {
    m_impl->shell->run();
}

} // namespace webshell
