#pragma once

#include <qen/Uncopyable.h>

#include <atomic>
#include <concepts>
#include <cstddef>
#include <utility>

namespace Qen {

/// The atomic reference count behind slices and shared pointers.
///
/// The count starts at 0. Each time it returns to 0 the object deleter and then the reference deleter run, on the
/// releasing thread. A pool hands the same reference out again by giving it deleters that free nothing.
class QEN_API CPtrRef : CUncopyable {
public:
    using ObjectDeleter = void (*)(void* object);
    using RefDeleter = void (*)(CPtrRef* ref);

    /// Either deleter may be null. The default reference deleter suits a reference made with `new`.
    CPtrRef(void* object, ObjectDeleter objectDeleter, RefDeleter refDeleter = &DeleteRef)
        : m_Object(object), m_ObjectDeleter(objectDeleter), m_RefDeleter(refDeleter)
    {}

    void* GetObject() const { return m_Object; }
    size_t GetCount() const { return m_Count.load(std::memory_order_acquire); }

    void AddRef() { m_Count.fetch_add(1, std::memory_order_relaxed); }
    void Release()
    {
        if (m_Count.fetch_sub(1, std::memory_order_acq_rel) == 1)
            RunDeleters();
    }

    /// One allocation that holds a reference and, as its object, `count` uninitialised elements aligned to 16 bytes.
    static CPtrRef* Allocate(size_t count, size_t elementSize);

private:
    static void DeleteRef(CPtrRef* ref);
    void RunDeleters();

    std::atomic<size_t> m_Count{0};
    void* m_Object;
    ObjectDeleter m_ObjectDeleter;
    RefDeleter m_RefDeleter;
};

/// Shared ownership of one object through a CPtrRef.
template <typename T>
class QEN_API CSharedPtr {
public:
    CSharedPtr() = default;
    CSharedPtr(std::nullptr_t) {}

    /// Takes over an object made with `new`.
    template <typename U>
        requires std::convertible_to<U*, T*>
    explicit CSharedPtr(U* object)
        : CSharedPtr(object ? new CPtrRef(const_cast<std::remove_cv_t<U>*>(object), &DeleteObject<U>) : nullptr, object)
    {}

    /// Points at `object` and holds one count of `ref`, which may be null.
    CSharedPtr(CPtrRef* ref, T* object) : m_Ref(ref), m_Object(object)
    {
        if (m_Ref)
            m_Ref->AddRef();
    }

    template <typename U>
        requires std::convertible_to<U*, T*>
    CSharedPtr(CSharedPtr<U> const& other) : CSharedPtr(other.GetRef(), other.Get())
    {}

    CSharedPtr(CSharedPtr const& other) : CSharedPtr(other.m_Ref, other.m_Object) {}
    CSharedPtr(CSharedPtr&& other) noexcept
        : m_Ref(std::exchange(other.m_Ref, nullptr)), m_Object(std::exchange(other.m_Object, nullptr))
    {}

    // NOLINTNEXTLINE(bugprone-unhandled-self-assignment): the same reference is left alone
    CSharedPtr& operator=(CSharedPtr const& other)
    {
        if (m_Ref != other.m_Ref)
            return *this = CSharedPtr(other);
        m_Object = other.m_Object; // another view of the same buffer leaves the count alone
        return *this;
    }

    CSharedPtr& operator=(CSharedPtr&& other) noexcept
    {
        CSharedPtr taken(std::move(other));
        std::swap(m_Ref, taken.m_Ref);
        std::swap(m_Object, taken.m_Object);
        return *this;
    }

    ~CSharedPtr()
    {
        if (m_Ref)
            m_Ref->Release();
    }

    T* Get() const { return m_Object; }
    T* operator->() const { return m_Object; }
    std::add_lvalue_reference_t<T> operator*() const { return *m_Object; }
    explicit operator bool() const { return m_Object != nullptr; }
    bool operator==(CSharedPtr const& other) const { return m_Object == other.m_Object; }

    CPtrRef* GetRef() const { return m_Ref; }
    bool IsSoleOwner() const { return m_Ref && m_Ref->GetCount() == 1; }
    void Reset() { *this = CSharedPtr(); }

private:
    template <typename>
    friend class CSlice;

    template <typename U>
    static void DeleteObject(void* object)
    {
        delete static_cast<U*>(object);
    }

    CPtrRef* m_Ref = nullptr;
    T* m_Object = nullptr;
};

template <typename T, typename... Args>
CSharedPtr<T> MakeShared(Args&&... args)
{
    return CSharedPtr<T>(new T(std::forward<Args>(args)...));
}

} // namespace Qen
