// One owner for every resource a C library hands out: a pointer (curl, OpenSSL, Brotli,
// GLib objects) or a plain value such as a file descriptor. The release function is part of
// the type, so an owner costs exactly what the raw handle costs and cannot be released twice.
#pragma once

#include <memory>
#include <utility>

namespace platform {

namespace detail {

template <auto release>
struct CallRelease {
    template <class T>
    void operator()(T* handle) const noexcept {
        release(handle);
    }
};

} // namespace detail

// Owns a `T*` and gives it back through `release` (never called with null).
//   using CurlEasy = platform::Handle<CURL, curl_easy_cleanup>;
template <class T, auto release>
using Handle = std::unique_ptr<T, detail::CallRelease<release>>;

// Owns a value that is not a pointer, with `invalid` as its empty state.
//   using Descriptor = platform::UniqueValue<int, ::close, -1>;
template <class T, auto release, T invalid>
class UniqueValue {
public:
    UniqueValue() noexcept = default;
    explicit UniqueValue(T value) noexcept : m_value(value) {}
    UniqueValue(UniqueValue&& other) noexcept : m_value(other.take()) {}
    UniqueValue& operator=(UniqueValue&& other) noexcept {
        if (this != &other)
            reset(other.take());
        return *this;
    }
    UniqueValue(const UniqueValue&) = delete;
    UniqueValue& operator=(const UniqueValue&) = delete;
    ~UniqueValue() { reset(); }

    [[nodiscard]] T get() const noexcept { return m_value; }
    [[nodiscard]] bool valid() const noexcept { return m_value != invalid; }
    explicit operator bool() const noexcept { return valid(); }

    // Gives up ownership without releasing.
    [[nodiscard]] T take() noexcept { return std::exchange(m_value, invalid); }

    // Releases the held value (if any) and holds `value` instead.
    void reset(T value = invalid) noexcept {
        const T old = std::exchange(m_value, value);
        if (old != invalid)
            release(old);
    }

private:
    T m_value = invalid;
};

// Owns a C structure that its library sets up and tears down in place (pthread_attr_t,
// posix_spawnattr_t): `init(&value)` gives 0 or an error code, and `destroy(&value)` runs
// only after an init that succeeded. Never copied or moved: the library may keep its address.
//   using ThreadAttributes = platform::InitializedValue<pthread_attr_t, pthread_attr_init,
//                                                       pthread_attr_destroy>;
template <class T, auto init, auto destroy>
class InitializedValue {
public:
    InitializedValue() noexcept : m_error(init(&m_value)) {}
    InitializedValue(const InitializedValue&) = delete;
    InitializedValue& operator=(const InitializedValue&) = delete;
    ~InitializedValue() {
        if (m_error == 0)
            destroy(&m_value);
    }

    // 0, or the code with which the set-up failed.
    [[nodiscard]] int error() const noexcept { return m_error; }
    [[nodiscard]] T* get() noexcept { return &m_value; }

private:
    T m_value{};
    int m_error;
};

} // namespace platform
