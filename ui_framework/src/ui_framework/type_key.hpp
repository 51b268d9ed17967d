#pragma once
// Identity and printable name of a C++ type, without RTTI. Used to key globals, entities and events, and to name
// the type in the fatal messages that report misuse.

#include <cstdint>
#include <string_view>
#include <type_traits>

namespace ui::detail {

template <typename T>
inline constexpr char kTypeTag = 0;

template <typename T>
constexpr std::string_view type_name() {
    std::string_view text = __PRETTY_FUNCTION__;
    const auto start = text.find("T = ") + 4;
    const auto end = text.find_first_of(";]", start);
    return text.substr(start, end - start);
}

struct TypeKey {
    const void* id = nullptr;
    std::string_view name;

    friend bool operator==(const TypeKey& a, const TypeKey& b) noexcept { return a.id == b.id; }
};

template <typename T>
TypeKey type_key() {
    using Plain = std::remove_cvref_t<T>;
    return TypeKey{&kTypeTag<Plain>, type_name<Plain>()};
}

// Reports a programming error on stderr and aborts. Misuse of the framework (a missing global, a re-entrant
// update) is refused loudly instead of running into undefined behaviour.
[[noreturn]] void fatal(std::string_view message);

}  // namespace ui::detail
