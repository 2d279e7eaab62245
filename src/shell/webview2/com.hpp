// The few COM pieces the shell needs without WRL (which MinGW-w64 lacks): an owning pointer, the
// completion and event handlers the SDK calls back as objects of our own, and its texts.
#pragma once

#include <windows.h>

#include <objbase.h>
#include <unknwn.h>

#include <atomic>
#include <functional>
#include <string>
#include <utility>

namespace lumivex {

// Holds one reference to a COM object.
template <class T>
class Com {
public:
    Com() = default;
    Com(std::nullptr_t) {}
    // Takes over a reference the caller holds.
    static Com adopt(T* p) {
        Com c;
        c.p_ = p;
        return c;
    }
    // Adds a reference of its own.
    static Com ref(T* p) {
        if (p != nullptr) p->AddRef();
        return adopt(p);
    }
    Com(const Com& o) : p_(o.p_) {
        if (p_ != nullptr) p_->AddRef();
    }
    Com(Com&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    Com& operator=(Com o) noexcept {
        std::swap(p_, o.p_);
        return *this;
    }
    ~Com() {
        if (p_ != nullptr) p_->Release();
    }

    T* get() const { return p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    // For an out parameter: lets go of what is held.
    T** put() {
        *this = nullptr;
        return &p_;
    }
    // Another interface of the same object, or null.
    template <class U>
    Com<U> as() const {
        Com<U> out;
        if (p_ != nullptr) p_->QueryInterface(__uuidof(U), reinterpret_cast<void**>(out.put()));
        return out;
    }

private:
    T* p_ = nullptr;
};

// The IUnknown of an object of ours derived from Base that answers for the COM interfaces
// Interfaces (and IUnknown) alone; Base derives from each of them.
template <class Base, class... Interfaces>
class ComObjectOf : public Base {
public:
    virtual ~ComObjectOf() = default;
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (out == nullptr) return E_POINTER;
        if (riid == __uuidof(IUnknown) || ((riid == __uuidof(Interfaces)) || ...)) {
            *out = static_cast<Base*>(this);
            this->AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --refs_;
        if (left == 0) delete this;
        return left;
    }

private:
    std::atomic<ULONG> refs_{1};
};

// An object of ours that implements the COM interface I (and IUnknown) alone.
template <class I>
using ComObject = ComObjectOf<I, I>;

namespace detail {

template <class M>
struct InvokeOf;
template <class C, class... A>
struct InvokeOf<HRESULT (STDMETHODCALLTYPE C::*)(A...)> {
    using Function = std::function<HRESULT(A...)>;
    template <class I>
    class Handler final : public ComObject<I> {
    public:
        explicit Handler(Function f) : f_(std::move(f)) {}
        HRESULT STDMETHODCALLTYPE Invoke(A... args) override { return f_(args...); }

    private:
        Function f_;
    };
};

}  // namespace detail

// A handler object of interface I (one whose one method is Invoke) calling `f`.
template <class I, class F>
Com<I> handler(F f) {
    using Of = detail::InvokeOf<decltype(&I::Invoke)>;
    return Com<I>::adopt(new typename Of::template Handler<I>(typename Of::Function(std::move(f))));
}

// A text the SDK hands over (CoTaskMemAlloc'ed), as UTF-8; freed.
std::string take_text(LPWSTR text);

}  // namespace lumivex
