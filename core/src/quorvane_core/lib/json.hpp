#pragma once
// Strict JSON reading and compact writing, shared by everything that reads server replies, item payloads, manifests
// or sidecar lines.
//
// Reading a record:
// - a JSON object whose unknown members are ignored and whose members may come in any order; a known member that
//   occurs twice fails with "duplicate field `x`", a missing required one with "missing field `x`"; an optional
//   member (a std::optional) may be absent or null; a defaulted member keeps the value the struct initialises it
//   with when absent;
// - or a JSON array of the member values in declaration order (trailing optional or defaulted members may be left
//   out);
// - integers must fit their type exactly (a u8 of 256, a negative number into an unsigned type, a number with a
//   fraction or exponent into an integer: errors); byte strings are arrays of numbers 0 to 255, fixed-size ones
//   (std::array) of exactly that length; Uuid is hyphenated text; UtcDateTime is RFC 3339 text;
// - the text is one JSON value, white space after it allowed, anything else an error.
// Error texts name the record field that failed (dotted through nested records) and the expected type, never the
// value that was found, since the texts reach logs and a value may be a password or a key: "missing field `id`",
// "field `name`: invalid type: string, expected u8", "field `auth.port`: invalid value: integer, expected u16",
// "invalid length 31, expected an array of length 32"; syntax errors carry the line and column (not the text read),
// and `read(text, ErrorPosition::append)` adds " at line L column C" to the others.
// Enums take part as JSON texts (`json_enum_texts`, below).
//
// Writing: compact (no blanks), members in declaration order, byte strings as [1,2,255], Uuid as lower-case
// hyphenated text, UtcDateTime as RFC 3339 ("...Z"); an absent optional is written null, or left out when its field
// says `omit_when_none()`. Writing fails only on text that is not UTF-8 (JSON cannot carry it).
//
// A struct declares its members once:
//
//     struct Vault {
//         Uuid id;
//         std::vector<std::uint8_t> name;
//         std::optional<std::string> avatar_url;
//         std::string policy = "ask";
//         static constexpr auto json_record() {
//             return json::record("Vault", json::field("id", &Vault::id), json::field("name", &Vault::name),
//                                 json::field("avatar_url", &Vault::avatar_url).omit_when_none(),
//                                 json::defaulted("policy", &Vault::policy));
//         }
//     };
//     Result<Vault> vault = json::read<Vault>(text);
//     Result<std::string> text = json::write(vault);
//
// Other types take part through a specialisation of `json::Codec<T>` with
// `static Result<void> read(const Value&, T&)` and `static void write(Writer&, const T&)`.
// While a document is read, an array of nothing but integers 0 to 255 is kept packed as its bytes rather than as a
// value per element: a codec that reads sequences itself goes through `detail::expect_array` and
// `detail::array_element`, which see such an array as the array of numbers it stands for.
// Include <nlohmann/json.hpp> where `Value` itself is used; this header only declares it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "quorvane_core/lib/date_time.hpp"
#include "quorvane_core/lib/error.hpp"
#include "quorvane_core/lib/secure_bytes.hpp"
#include "quorvane_core/lib/uuid.hpp"

namespace quorvane_core::json {

// A JSON value whose objects keep their members in insertion order.
using Value = nlohmann::ordered_json;

// Compact JSON text built value by value; commas are placed by the writer.
class Writer {
public:
    void null();
    void boolean(bool value);
    void integer(std::int64_t value);
    void unsigned_integer(std::uint64_t value);
    // Non-finite numbers have no JSON form and are written null.
    void number(double value);
    void string(std::string_view text);
    void bytes(std::span<const std::uint8_t> bytes);
    void value(const Value& value);
    void begin_object();
    void key(std::string_view name);
    void end_object();
    void begin_array();
    void end_array();

    // Marks the output failed; the first failure is the one reported.
    void fail(Error error);
    // The text, or the first failure.
    Result<std::string> finish() &&;

private:
    void before_value();

    std::string out_;
    std::vector<bool> first_in_container_;
    bool after_key_ = false;
    std::optional<Error> error_;
};

template <class T>
struct Codec;  // specialised per supported type

// How a record member is read when it is absent, and written when it holds no value.
enum class Presence : std::uint8_t { required, optional, defaulted };
enum class WhenNone : std::uint8_t { write_null, omit };

template <class T>
inline constexpr bool is_std_optional = false;
template <class T>
inline constexpr bool is_std_optional<std::optional<T>> = true;

template <class C, class M>
struct Field {
    std::string_view name;
    M C::*member;
    Presence presence;
    WhenNone when_none = WhenNone::write_null;

    // Leaves the member out of written JSON when it is an empty std::optional.
    constexpr Field omit_when_none() const {
        Field copy = *this;
        copy.when_none = WhenNone::omit;
        return copy;
    }
};

// A member that must be present, or, for a std::optional member, that may be absent or null.
template <class C, class M>
constexpr Field<C, M> field(std::string_view name, M C::*member) {
    return {name, member, is_std_optional<M> ? Presence::optional : Presence::required};
}

// A member that keeps its initial value when absent (null still goes to the member's type).
template <class C, class M>
constexpr Field<C, M> defaulted(std::string_view name, M C::*member) {
    return {name, member, Presence::defaulted};
}

template <class... Fields>
struct RecordDef {
    std::string_view name;
    std::tuple<Fields...> fields;
};

template <class... Fields>
constexpr RecordDef<Fields...> record(std::string_view name, Fields... fields) {
    return {name, std::tuple<Fields...>(fields...)};
}

template <class T>
concept DeclaresRecord = requires {
    T::json_record();
};

// One text of an enum that is written as a JSON string. An enum takes part by declaring, in its own namespace,
// `constexpr std::array<json::EnumText<E>, N> json_enum_texts(E)` listing its values in declaration order.
// Reading compares exactly (case included) and also takes a one-member object {"text": null}; an unknown text
// fails with "unknown variant, expected one of `a`, `b`, `c`".
template <class E>
struct EnumText {
    E value;
    std::string_view text;
};

template <class E>
concept DeclaresEnumTexts = std::is_enum_v<E> && requires {
    json_enum_texts(E{});
};

namespace detail {

struct FieldInfo {
    std::string_view name;
    Presence presence;
    WhenNone when_none;
    const void* field;
    Result<void> (*read)(const void* field, void* object, const Value& value);
    void (*write)(const void* field, const void* object, Writer& out);
    bool (*is_none)(const void* field, const void* object);
};

struct RecordInfo {
    std::string_view name;
    std::span<const FieldInfo> fields;
};

Result<void> read_record(const RecordInfo& info, void* object, const Value& value);
void write_record_members(const RecordInfo& info, const void* object, Writer& out);

template <class C, class M>
Result<void> read_field(const void* field, void* object, const Value& value) {
    const auto& f = *static_cast<const Field<C, M>*>(field);
    return Codec<M>::read(value, static_cast<C*>(object)->*f.member);
}

template <class C, class M>
void write_field(const void* field, const void* object, Writer& out) {
    const auto& f = *static_cast<const Field<C, M>*>(field);
    Codec<M>::write(out, static_cast<const C*>(object)->*f.member);
}

template <class C, class M>
bool field_is_none(const void* field, const void* object) {
    if constexpr (is_std_optional<M>) {
        const auto& f = *static_cast<const Field<C, M>*>(field);
        return !(static_cast<const C*>(object)->*f.member).has_value();
    } else {
        (void)field;
        (void)object;
        return false;
    }
}

template <class C, class M>
FieldInfo make_field_info(const Field<C, M>& f) {
    return {f.name, f.presence, f.when_none, &f, &read_field<C, M>, &write_field<C, M>, &field_is_none<C, M>};
}

// One table per record type, built on first use from the type's declaration.
template <class T>
const RecordInfo& record_info() {
    static constexpr auto def = T::json_record();
    static const auto fields = std::apply(
        [](const auto&... f) { return std::array<FieldInfo, sizeof...(f)>{make_field_info(f)...}; }, def.fields);
    static const RecordInfo info{def.name, fields};
    return info;
}

// Helpers for the container codecs, kept out of line.
bool is_null(const Value& value);
// The element count of an array, else "invalid type: ..., expected {expected}".
Result<std::size_t> expect_array(const Value& value, std::string_view expected);
// An array of exactly `length` elements.
Result<void> expect_array_length(const Value& value, std::size_t length);
const Value& array_element(const Value& value, std::size_t index);
Result<std::size_t> expect_object(const Value& value, std::string_view expected);
std::pair<std::string_view, const Value*> object_member(const Value& value, std::size_t index);
Error duplicate_key(std::string_view key);
// The index in `texts` of the variant `value` names.
Result<std::size_t> read_enum_text(const Value& value, std::span<const std::string_view> texts);
// While a document is read with its error position wanted: records, innermost first, the index of the element or
// member (counted in document order) in which a read failed, so that the failing value can be found in the text.
void note_error_index(std::size_t index);
// Parses `text` keeping every member and hands the value to `read` (keeps Value's definition out of this header).
Result<void> read_document(std::string_view text, void* out, Result<void> (*read)(const Value& value, void* out),
                           bool append_position);

template <class T>
Result<void> read_erased(const Value& value, void* out) {
    return Codec<T>::read(value, *static_cast<T*>(out));
}

}  // namespace detail

// ---- codecs of the supported types ---------------------------------------------------------------------------------

#define QUORVANE_JSON_SCALAR_CODEC(T)                         \
    template <>                                               \
    struct Codec<T> {                                         \
        static Result<void> read(const Value& value, T& out); \
        static void write(Writer& out, const T& value);       \
    }

QUORVANE_JSON_SCALAR_CODEC(bool);
QUORVANE_JSON_SCALAR_CODEC(std::uint8_t);
QUORVANE_JSON_SCALAR_CODEC(std::uint16_t);
QUORVANE_JSON_SCALAR_CODEC(std::uint32_t);
QUORVANE_JSON_SCALAR_CODEC(std::uint64_t);
QUORVANE_JSON_SCALAR_CODEC(std::int8_t);
QUORVANE_JSON_SCALAR_CODEC(std::int16_t);
QUORVANE_JSON_SCALAR_CODEC(std::int32_t);
QUORVANE_JSON_SCALAR_CODEC(std::int64_t);
QUORVANE_JSON_SCALAR_CODEC(double);
QUORVANE_JSON_SCALAR_CODEC(float);  // any JSON number, narrowed to the nearest float
QUORVANE_JSON_SCALAR_CODEC(std::string);
QUORVANE_JSON_SCALAR_CODEC(Uuid);
QUORVANE_JSON_SCALAR_CODEC(UtcDateTime);
QUORVANE_JSON_SCALAR_CODEC(std::vector<std::uint8_t>);  // a byte string
QUORVANE_JSON_SCALAR_CODEC(SecureBytes);  // a byte string kept in a wiped buffer (the JSON text itself is the caller's)
QUORVANE_JSON_SCALAR_CODEC(Value);        // any JSON value; a repeated member at any depth is an error

#undef QUORVANE_JSON_SCALAR_CODEC

// A fixed-size byte string: an array of exactly N numbers 0 to 255.
template <std::size_t N>
struct Codec<std::array<std::uint8_t, N>> {
    static Result<void> read(const Value& value, std::array<std::uint8_t, N>& out) {
        if (auto length = detail::expect_array_length(value, N); !length) {
            return length;
        }
        for (std::size_t i = 0; i < N; ++i) {
            if (auto r = Codec<std::uint8_t>::read(detail::array_element(value, i), out[i]); !r) {
                detail::note_error_index(i);
                return r;
            }
        }
        return {};
    }
    static void write(Writer& out, const std::array<std::uint8_t, N>& value) { out.bytes(value); }
};

template <class T>
struct Codec<std::optional<T>> {
    static Result<void> read(const Value& value, std::optional<T>& out) {
        if (detail::is_null(value)) {
            out.reset();
            return {};
        }
        T inner{};
        if (auto r = Codec<T>::read(value, inner); !r) {
            return r;
        }
        out = std::move(inner);
        return {};
    }
    static void write(Writer& out, const std::optional<T>& value) {
        if (value) {
            Codec<T>::write(out, *value);
        } else {
            out.null();
        }
    }
};

template <class T>
struct Codec<std::vector<T>> {
    static Result<void> read(const Value& value, std::vector<T>& out) {
        auto count = detail::expect_array(value, "a sequence");
        if (!count) {
            return std::unexpected(std::move(count.error()));
        }
        out.clear();
        out.reserve(*count);
        for (std::size_t i = 0; i < *count; ++i) {
            T item{};
            if (auto r = Codec<T>::read(detail::array_element(value, i), item); !r) {
                detail::note_error_index(i);
                return r;
            }
            out.push_back(std::move(item));
        }
        return {};
    }
    static void write(Writer& out, const std::vector<T>& values) {
        out.begin_array();
        for (const T& item : values) {
            Codec<T>::write(out, item);
        }
        out.end_array();
    }
};

template <class T>
struct Codec<std::map<std::string, T>> {
    static Result<void> read(const Value& value, std::map<std::string, T>& out) {
        auto count = detail::expect_object(value, "a map");
        if (!count) {
            return std::unexpected(std::move(count.error()));
        }
        out.clear();
        for (std::size_t i = 0; i < *count; ++i) {
            auto [key, member] = detail::object_member(value, i);
            T item{};
            if (auto r = Codec<T>::read(*member, item); !r) {
                detail::note_error_index(i);
                return r;
            }
            if (!out.emplace(std::string(key), std::move(item)).second) {
                detail::note_error_index(i);
                return std::unexpected(detail::duplicate_key(key));
            }
        }
        return {};
    }
    static void write(Writer& out, const std::map<std::string, T>& values) {
        out.begin_object();
        for (const auto& [key, item] : values) {
            out.key(key);
            Codec<T>::write(out, item);
        }
        out.end_object();
    }
};

template <class E>
requires DeclaresEnumTexts<E>
struct Codec<E> {
    static constexpr auto table = json_enum_texts(E{});

    static const auto& texts() {
        static const auto names = std::apply(
            [](const auto&... entry) { return std::array<std::string_view, sizeof...(entry)>{entry.text...}; }, table);
        return names;
    }
    static Result<void> read(const Value& value, E& out) {
        auto index = detail::read_enum_text(value, texts());
        if (!index) {
            return std::unexpected(std::move(index.error()));
        }
        out = table[*index].value;
        return {};
    }
    static void write(Writer& out, const E& value) {
        for (const auto& entry : table) {
            if (entry.value == value) {
                out.string(entry.text);
                return;
            }
        }
        out.fail(Error::format("enum value {} has no JSON text", static_cast<long long>(value)));
    }
};

template <class T>
requires DeclaresRecord<T>
struct Codec<T> {
    static Result<void> read(const Value& value, T& out) {
        return detail::read_record(detail::record_info<T>(), &out, value);
    }
    static void write(Writer& out, const T& value) {
        out.begin_object();
        detail::write_record_members(detail::record_info<T>(), &value, out);
        out.end_object();
    }
};

// ---- entry points --------------------------------------------------------------------------------------------------

enum class Duplicates : std::uint8_t {
    // A member name repeated in any object is "duplicate field `x`".
    reject,
    // Every member is kept, in order, for `from_value` to judge (only repeated known members are errors there).
    // Such a value is meant for `from_value` only: lookups by name see the first occurrence.
    keep,
};

// One JSON document (white space around it allowed). Objects keep their member order.
Result<Value> parse(std::string_view text, Duplicates duplicates = Duplicates::reject);

// The kind of a value as error texts name it: "null", "boolean", "integer", "floating point", "string", "sequence"
// or "map".
std::string_view type_name(const Value& value);

// Reads an already parsed value as T.
template <class T>
Result<T> from_value(const Value& value) {
    T out{};
    if (auto r = Codec<T>::read(value, out); !r) {
        return std::unexpected(std::move(r.error()));
    }
    return out;
}

// Whether the error of a document read also says where in the text it arose. Syntax errors always do; with
// `append`, the errors of the rules above end in " at line L column C" (the end of the offending value, or of the
// object that lacks a member) as well.
enum class ErrorPosition : std::uint8_t { omit, append };

// Reads a document as T.
template <class T>
Result<T> read(std::string_view text, ErrorPosition position = ErrorPosition::omit) {
    T out{};
    if (auto r = detail::read_document(text, &out, &detail::read_erased<T>, position == ErrorPosition::append); !r) {
        return std::unexpected(std::move(r.error()));
    }
    return out;
}

// Compact JSON text of `value`.
template <class T>
Result<std::string> write(const T& value) {
    Writer out;
    Codec<T>::write(out, value);
    return std::move(out).finish();
}

// The members of a record written into an object the caller has opened (for tagged forms that add their own
// members around them).
template <DeclaresRecord T>
void write_members(Writer& out, const T& value) {
    detail::write_record_members(detail::record_info<T>(), &value, out);
}

}  // namespace quorvane_core::json
