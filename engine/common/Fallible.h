#pragma once

#include <type_traits>
#include <utility>
#include <variant>

namespace nativeInstaller
{
    // How the engine reports that something failed and why: an operation that can fail yields a Fallible,
    // holding either its value or its failure, and a step that has no value to give holds Done when it
    // succeeded. (A lookup that may find nothing yields a std::optional; a thin wrapper of a system call
    // returns a bool and leaves errno as the call left it.)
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
