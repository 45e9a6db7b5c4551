// Plain COM for the WebView2 backend: an owner of one interface pointer, and event handlers
// made from lambdas. The toolchain has no WRL implementation classes, and these two are all
// the backend needs of them.
#pragma once

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <utility>

#include <objbase.h>
#include <windows.h>

namespace webshell::webview2 {

// Owns one reference to a COM object.
template <class T>
class Com {
public:
    Com() = default;
    // Takes `pointer`'s reference over, without adding one.
    explicit Com(T* pointer) : m_pointer(pointer) {}
    Com(const Com& other) : m_pointer(other.m_pointer) {
        if (m_pointer != nullptr)
            m_pointer->AddRef();
    }
    Com(Com&& other) noexcept : m_pointer(std::exchange(other.m_pointer, nullptr)) {}
    Com& operator=(Com other) noexcept {
        std::swap(m_pointer, other.m_pointer);
        return *this;
    }
    ~Com() { reset(); }

    // Adds a reference of its own to `pointer`.
    static Com share(T* pointer) {
        if (pointer != nullptr)
            pointer->AddRef();
        return Com(pointer);
    }

    T* get() const { return m_pointer; }
    T* operator->() const { return m_pointer; }
    explicit operator bool() const { return m_pointer != nullptr; }
    // For an out-parameter: lets go of the current object first.
    T** put() {
        reset();
        return &m_pointer;
    }
    void reset() {
        if (T* pointer = std::exchange(m_pointer, nullptr))
            pointer->Release();
    }

private:
    T* m_pointer = nullptr;
};

// The interface `iid` of `object`, or nothing (an older runtime lacks newer interfaces).
template <class T, class From>
Com<T> query(From* object, REFIID iid) {
    Com<T> out;
    if (object != nullptr)
        object->QueryInterface(iid, reinterpret_cast<void**>(out.put()));
    return out;
}

// Reads a text that the engine allocated and frees it.
class CoText {
public:
    CoText() = default;
    CoText(const CoText&) = delete;
    CoText& operator=(const CoText&) = delete;
    ~CoText() { CoTaskMemFree(m_text); }
    LPWSTR* put() { return &m_text; }
    std::wstring_view view() const { return m_text != nullptr ? m_text : L""; }

private:
    LPWSTR m_text = nullptr;
};

namespace detail {

template <class Method>
struct InvokeArguments;
template <class Class, class... Args>
struct InvokeArguments<HRESULT (Class::*)(Args...)> {
    using type = std::tuple<Args...>;
};

template <class Interface, class Arguments>
class Handler;
// A COM interface has no virtual destructor by design (its table of methods is the ABI):
// an object ends in its own Release(), which deletes it as the final class it is, and
// nothing deletes it through an interface. -Wnon-virtual-dtor cannot know that.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
template <class Interface, class... Args>
class Handler<Interface, std::tuple<Args...>> final : public Interface {
public:
    Handler(REFIID iid, std::function<HRESULT(Args...)> body)
        : m_iid(iid), m_body(std::move(body)) {}
    Handler(const Handler&) = delete;
    Handler& operator=(const Handler&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (out == nullptr)
            return E_POINTER;
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, m_iid)) {
            *out = static_cast<Interface*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_references; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --m_references;
        if (left == 0)
            delete this;
        return left;
    }
    HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return m_body(args...); }

private:
    ~Handler() = default;

    IID m_iid;
    std::function<HRESULT(Args...)> m_body;
    std::atomic<ULONG> m_references{1};
};
#pragma GCC diagnostic pop

} // namespace detail

// A handler object for the engine's `Interface` (an event or completion handler, whose one
// method is Invoke) that runs `body` with Invoke's arguments.
template <class Interface, class Body>
Com<Interface> handler(REFIID iid, Body body) {
    using Arguments = typename detail::InvokeArguments<decltype(&Interface::Invoke)>::type;
    return Com<Interface>(new detail::Handler<Interface, Arguments>(iid, std::move(body)));
}

} // namespace webshell::webview2
