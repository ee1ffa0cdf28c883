#pragma once

#include <qen/SharedPtr.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <type_traits>

namespace Qen {

template <typename Signature>
class CFunctor;

template <typename Signature>
class CDelegate;

/// A callback that can be compared, so that the same expression subscribes and unsubscribes:
///
///     input.Subscribe({&container, &TsContainer::PutPacket});
///
/// Two functors are equal when they call the same function on the same object.
template <typename R, typename... Args>
class QEN_API CFunctor<R(Args...)> {
    template <typename Object, typename Method>
    static constexpr bool IS_METHOD_OF =
        std::is_member_function_pointer_v<Method> && std::is_invocable_r_v<R, Method, Object*, Args...>;

public:
    CFunctor() = default;

    CFunctor(R (*function)(Args...))
    {
        if (function)
            Bind(&CallFunction, nullptr, function);
    }

    /// The caller keeps the object alive.
    template <typename Object, typename Owner, typename Method>
        requires IS_METHOD_OF<Object, Method Owner::*>
    CFunctor(Object* object, Method Owner::* method)
    {
        Bind(&CallMethod<Owner, Method>, const_cast<Owner*>(static_cast<Owner const*>(object)), method);
        if constexpr (CALLS_STRAIGHT<Method>)
            if ((m_Call.target[0] & 1) == 0)
                m_Call.direct = reinterpret_cast<Direct>(m_Call.target[0]);
    }

    /// Keeps the object alive.
    template <typename Object, typename Method>
        requires IS_METHOD_OF<Object, Method>
    CFunctor(CSharedPtr<Object> const& object, Method method) : CFunctor(object.Get(), method)
    {
        m_KeepAlive = object;
    }

    /// Keeps the object alive.
    template <typename Object, typename Method>
        requires IS_METHOD_OF<Object, Method>
    CFunctor(std::shared_ptr<Object> object, Method method) : CFunctor(object.get(), method)
    {
        m_KeepAlive = MakeShared<std::shared_ptr<Object>>(std::move(object));
    }

    /// Owns a lambda or other callable. Such a functor equals only its own copies: keep one to unsubscribe with.
    template <typename Callable>
        requires(std::is_class_v<Callable> && !std::is_same_v<Callable, CFunctor> &&
                 std::is_invocable_r_v<R, Callable&, Args...>)
    CFunctor(Callable callable)
    {
        auto const owned = MakeShared<Callable>(std::move(callable));
        Bind(&CallObject<Callable>, owned.Get(), uintptr_t{0});
        m_KeepAlive = owned;
    }

    /// The functor must not be empty.
    R operator()(Args... args) const { return m_Call.Invoke(std::forward<Args>(args)...); }

    explicit operator bool() const { return m_Call.stub != nullptr; }

    /// Calls the functor on each element from `first` on while `more` holds for the next one, and returns the first
    /// element it was not called on. The target is looked up once for the whole run, not once a call. The functor
    /// must not be empty, and `first` not `last`.
    template <typename Iterator, typename More>
    Iterator CallWhile(Iterator first, Iterator last, More more) const
    {
        if (Direct const direct = m_Call.direct) {
            void* const object = m_Call.AdjustedObject();
            do
                CallDirect(direct, object, *first++);
            while (first != last && more(*first));
        } else {
            do
                m_Call.stub(m_Call.object, m_Call.target, *first++);
            while (first != last && more(*first));
        }
        return first;
    }

    // The stubs are not compared: each shared object may have its own copy of one.
    bool operator==(CFunctor const& other) const
    {
        return m_Call.object == other.m_Call.object && m_Call.target == other.m_Call.target;
    }

private:
    friend class CDelegate<R(Args...)>;

    /// The bytes of a pointer to a function or to a member function.
    using Target = std::array<uintptr_t, 2>;
    using Stub = R (*)(void* object, Target target, Args... args);
    /// A method called without the stub, with the object as its first argument.
    using Direct = R (*)(void* object, Args... args);

    /// Whether a pointer to a method of this type can be called straight when it is not virtual. In the Itanium C++
    /// ABI of x86-64, such a pointer to member is the function's address, whose lowest bit is clear, and the signed
    /// adjustment of the object; the method is then a function of the adjusted object and the same arguments. The
    /// Microsoft ABI lays pointers to members out otherwise. QEN_FUNCTOR_NO_DIRECT_CALL turns the shortcut off, so
    /// that every call goes through the stub as on other ABIs; the layout of a functor is the same either way.
    template <typename Method>
    static constexpr bool CALLS_STRAIGHT =
#if defined(__x86_64__) && !defined(_MSC_VER) && !defined(QEN_FUNCTOR_NO_DIRECT_CALL)
        std::is_void_v<R> &&
        (std::is_same_v<Method, R(Args...)> || std::is_same_v<Method, R(Args...) const> ||
         std::is_same_v<Method, R(Args...) noexcept> || std::is_same_v<Method, R(Args...) const noexcept>);
#else
        false;
#endif

    struct Call_t {
        Stub stub = nullptr;
        void* object = nullptr;
        Target target{};
        Direct direct = nullptr; ///< set for a method that can be called straight

        R Invoke(Args... args) const
        {
            if (direct)
                return CallDirect(direct, AdjustedObject(), std::forward<Args>(args)...);
            return stub(object, target, std::forward<Args>(args)...);
        }

        /// The object that a method called straight gets.
        void* AdjustedObject() const { return static_cast<char*>(object) + std::ptrdiff_t(target[1]); }
    };

    /// The call through a type that the method does not have, on purpose: the one place that the check of a called
    /// function's type is left out.
#if defined(__clang__)
    [[clang::no_sanitize("function")]]
#endif
    static R CallDirect(Direct direct, void* object, Args... args)
    {
        return direct(object, std::forward<Args>(args)...);
    }

    template <typename Pointer>
    void Bind(Stub stub, void* object, Pointer pointer)
    {
        static_assert(sizeof pointer <= sizeof(Target));
        m_Call.stub = stub;
        m_Call.object = object;
        std::memcpy(m_Call.target.data(), &pointer, sizeof pointer);
    }

    template <typename Pointer>
    static Pointer Unpack(Target const& target)
    {
        Pointer pointer;
        std::memcpy(&pointer, target.data(), sizeof pointer);
        return pointer;
    }

    static R CallFunction(void*, Target target, Args... args)
    {
        return Unpack<R (*)(Args...)>(target)(std::forward<Args>(args)...);
    }

    template <typename Owner, typename Method>
    static R CallMethod(void* object, Target target, Args... args)
    {
        auto const method = Unpack<Method Owner::*>(target);
        return static_cast<R>((static_cast<Owner*>(object)->*method)(std::forward<Args>(args)...));
    }

    template <typename Callable>
    static R CallObject(void* object, Target, Args... args)
    {
        return static_cast<R>((*static_cast<Callable*>(object))(std::forward<Args>(args)...));
    }

    Call_t m_Call;
    CSharedPtr<void const> m_KeepAlive;
};

} // namespace Qen
