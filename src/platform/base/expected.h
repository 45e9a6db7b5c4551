// A value or an error, in the shape of C++23's std::expected.
//
// We build as C++20 so that the clang of the fuzzing preset (whose concepts support is too
// old for libstdc++'s <expected>) and g++ compile the same code; when the project moves to
// C++23 everywhere, this header becomes a pair of aliases.
#pragma once

#include <cstdlib>
#include <type_traits>
#include <utility>
#include <variant>

namespace platform {

template <class E>
class Unexpected {
public:
    explicit Unexpected(E error) : m_error(std::move(error)) {}
    E& error() & { return m_error; }
    const E& error() const& { return m_error; }
    E&& error() && { return std::move(m_error); }

private:
    E m_error;
};

template <class E>
Unexpected(E) -> Unexpected<E>;

template <class E>
Unexpected<std::decay_t<E>> unexpected(E&& error) {
    return Unexpected<std::decay_t<E>>(std::forward<E>(error));
}

namespace detail {
[[noreturn]] inline void bad_expected_access() {
    // Reading the wrong side is a programming error, never an input problem.
    std::abort();
}
} // namespace detail

template <class T, class E>
class [[nodiscard]] Expected {
public:
    using value_type = T;
    using error_type = E;

    Expected() requires std::is_default_constructible_v<T> : m_state(std::in_place_index<0>) {}
    // The constraint keeps Expected itself out, so the copy and move constructors stay in
    // charge; clang-tidy 16 only sees such exclusions written with std::enable_if.
    // NOLINTBEGIN(bugprone-forwarding-reference-overload)
    template <class U = T>
    requires std::is_constructible_v<T, U&&> &&
        (!std::is_same_v<std::remove_cvref_t<U>, Expected>)&&(
            !std::is_same_v<std::remove_cvref_t<U>, Unexpected<E>>)Expected(U&& value)
        : m_state(std::in_place_index<0>, std::forward<U>(value)) {}
    // NOLINTEND(bugprone-forwarding-reference-overload)
    template <class G>
    Expected(Unexpected<G> error) : m_state(std::in_place_index<1>, std::move(error).error()) {}

    bool has_value() const { return m_state.index() == 0; }
    explicit operator bool() const { return has_value(); }

    T& value() & { return checked_value(); }
    const T& value() const& { return const_cast<Expected*>(this)->checked_value(); }
    T&& value() && { return std::move(checked_value()); }
    T& operator*() & { return checked_value(); }
    const T& operator*() const& { return value(); }
    T&& operator*() && { return std::move(checked_value()); }
    T* operator->() { return &checked_value(); }
    const T* operator->() const { return &value(); }

    E& error() & { return checked_error(); }
    const E& error() const& { return const_cast<Expected*>(this)->checked_error(); }
    E&& error() && { return std::move(checked_error()); }

    template <class U>
    T value_or(U&& fallback) const& {
        return has_value() ? value() : static_cast<T>(std::forward<U>(fallback));
    }

private:
    T& checked_value() {
        if (!has_value())
            detail::bad_expected_access();
        return std::get<0>(m_state);
    }
    E& checked_error() {
        if (has_value())
            detail::bad_expected_access();
        return std::get<1>(m_state);
    }

    std::variant<T, E> m_state;
};

template <class E>
class [[nodiscard]] Expected<void, E> {
public:
    using value_type = void;
    using error_type = E;

    Expected() = default;
    template <class G>
    Expected(Unexpected<G> error) : m_error(std::move(error).error()), m_failed(true) {}

    bool has_value() const { return !m_failed; }
    explicit operator bool() const { return has_value(); }
    void value() const {
        if (m_failed)
            detail::bad_expected_access();
    }

    E& error() & { return checked_error(); }
    const E& error() const& { return const_cast<Expected*>(this)->checked_error(); }
    E&& error() && { return std::move(checked_error()); }

private:
    E& checked_error() {
        if (!m_failed)
            detail::bad_expected_access();
        return m_error;
    }

    E m_error{};
    bool m_failed = false;
};

} // namespace platform
