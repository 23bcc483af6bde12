#pragma once

// The engine's one way of saying that something failed, and why.

#include <type_traits>
#include <utility>
#include <variant>

namespace nativeInstaller
{
    // How the program reports that something failed and why. A failure is a value, made where it
    // happens and returned, never left in errno, an out-parameter or an exception of the program's own:
    //  - what can fail yields a Fallible, holding either its value or its failure; a step that has no value
    //    to give yields a FallibleStep, holding Done when it succeeded;
    //  - a wrapper of system calls fails with a SystemError (engine/common/SystemError.h): the error number
    //    and the entry;
    //  - a room's own failure is a `<Job>Failure`: the `<Job>Step` that failed and, where the system said
    //    why, its SystemError;
    //  - a lookup that may find nothing, where finding nothing is no failure, yields a std::optional.
    struct Done {};

    template <typename Value, typename Failure>
    class [[nodiscard]] Fallible
    {
    public:
        Fallible (Value value) : state (std::in_place_index<0>, std::move (value)) {}

        // A failure, or what one is made from, such as the step that failed.
        template <typename Cause,
                  typename = std::enable_if_t<std::is_constructible_v<Failure, Cause&&> && ! std::is_constructible_v<Value, Cause&&>>>
        Fallible (Cause&& cause) : state (std::in_place_index<1>, Failure (std::forward<Cause> (cause))) {}

        bool succeeded() const noexcept            { return state.index() == 0; }
        explicit operator bool() const noexcept    { return succeeded(); }

        // Only when it succeeded.
        const Value& operator*() const             { return std::get<0> (state); }
        const Value* operator->() const            { return &std::get<0> (state); }
        Value& operator*()                         { return std::get<0> (state); }
        Value* operator->()                        { return &std::get<0> (state); }

        // Only when it failed.
        const Failure& failure() const             { return std::get<1> (state); }
        Failure& failure()                         { return std::get<1> (state); }

    private:
        std::variant<Value, Failure> state;
    };

    // A step that yields nothing but whether it succeeded.
    template <typename Failure>
    using FallibleStep = Fallible<Done, Failure>;
}
