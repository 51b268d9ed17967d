/*
 * Reads JSON text into values and typed objects, and writes them back as text. Parser events go to
 * a builder that keeps a stack of open containers and yields one value tree, which the codecs and
 * the record reader then check and copy into their targets. Typed reads keep arrays of small
 * numbers packed as binary values, so code here that takes a sequence must handle both shapes.
 * Failing readers can leave a trail of child indices, from which a second pass over the text finds
 * line and column. The writer appends to one string and holds its first error until it is
 * finished.
 */
#include "quorvane_core/lib/json.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <iterator>
#include <limits>
#include <memory>
#include <nlohmann/json.hpp>
#include <unordered_set>

#include "quorvane_core/lib/encoding.hpp"

namespace quorvane_core::json {
namespace {

using Members = Value::object_t::Container;

// Deeper documents are refused rather than risking the stack of whoever walks them later.
constexpr std::size_t kMaxDepth = 128;
// Above this many members, repeated names are found with a hash set instead of a scan.
constexpr std::size_t kLinearScanLimit = 16;

// nlohmann's messages start with "[json.exception.parse_error.101] "; the reader's text starts after it. The
// "; last read: '...'" part quotes the document (a password, a key) and is left out: these texts reach logs.
std::string reader_message(std::string_view what) {
    if (!what.empty() && what.front() == '[') {
        // Without a closing "] " the text is left as it stands.
        if (const auto end = what.find("] "); end != std::string_view::npos) {
            what.remove_prefix(end + 2);
        }
    }
    constexpr std::string_view kLastRead = "; last read: '";
    const auto quoted = what.find(kLastRead);
    if (quoted == std::string_view::npos) {
        return std::string(what);
    }
    std::string text(what.substr(0, quoted));
    // What follows the quoted token, if anything, is the kind of token that was expected.
    constexpr std::string_view kExpected = "'; expected ";
    const auto expected = what.rfind(kExpected);
    if (expected != std::string_view::npos && expected >= quoted + kLastRead.size()) {
        // The + 1 skips the quote that closes the token. A text ending in "; last read: '[1 x';
        // expected ']'" thus becomes one ending in "; expected ']'".
        text += what.substr(expected + 1);
    }
    return text;
}

// Tracks the names seen in one object: a scan while it is small, a hash set once it grows.
class NameSet {
public:
    // False when `name` was seen before.
    bool insert(const std::string& name, const Members& members_so_far) {
        // While there is no set, the members already stored are the record of names seen, so the
        // caller must pass the object's own members, without the new name.
        if (!set_) {
            for (const auto& member : members_so_far) {
                if (member.first == name) {
                    return false;
                }
            }
            // With 15 members stored, the 16th name triggers the set (15 + 1 >= 16). It takes in
            // the earlier names and the new one, since members_so_far is not consulted again
            // afterwards.
            if (members_so_far.size() + 1 >= kLinearScanLimit) {
                set_ = std::make_unique<std::unordered_set<std::string>>();
                for (const auto& member : members_so_far) {
                    set_->insert(member.first);
                }
                set_->insert(name);
            }
            return true;
        }
        return set_->insert(name).second;
    }

private:
    std::unique_ptr<std::unordered_set<std::string>> set_;
};

// How a document's arrays of small numbers are kept.
enum class ByteArrays : std::uint8_t {
    // As arrays of number values, as any other array: what `parse` hands out.
    values,
    // An array whose elements are all integers 0 to 255 as one binary value holding those bytes. Byte strings
    // (blobs of a few KiB, thousands to a page) are written as such arrays, and a value per byte costs far more than
    // the byte; only the readers of this file see such a value, and they read it as the array it stands for.
    packed,
};

// Builds a Value from SAX events, keeping every member of an object (or rejecting a repeated one).
class DocumentBuilder {
public:
    DocumentBuilder(Duplicates duplicates, ByteArrays byte_arrays)
        : duplicates_(duplicates), byte_arrays_(byte_arrays) {}

    bool null() { return put(Value(nullptr)); }
    bool boolean(bool value) { return put(Value(value)); }
    bool number_integer(Value::number_integer_t value) { return put(Value(value)); }
    bool number_unsigned(Value::number_unsigned_t value) {
        // Takes the short way past put() while the open array has held nothing but bytes. A value
        // such as 256, -1, 1.0 or a string goes through put() instead, which ends the packing.
        if (!frames_.empty() && frames_.back().packing && value <= 0xFF) {
            frames_.back().bytes.push_back(static_cast<std::uint8_t>(value));
            return true;
        }
        return put(Value(value));
    }
    bool number_float(Value::number_float_t value, const std::string&) { return put(Value(value)); }
    bool string(std::string& value) { return put(Value(std::move(value))); }
    bool binary(Value::binary_t&) { return fail_with("binary values are not JSON"); }
    bool start_object(std::size_t) { return open(Value::object()); }
    bool start_array(std::size_t) {
        // Packing is set after open() has pushed the new frame. When open() refuses, back() would
        // still be the enclosing container, or there would be none.
        if (!open(Value::array())) {
            return false;
        }
        frames_.back().packing = byte_arrays_ == ByteArrays::packed;
        return true;
    }
    bool key(std::string& name) {
        Frame& top = frames_.back();
        // The name is checked before it is moved into the frame. Its member joins the object when
        // the value arrives, so the members passed here do not include it yet.
        if (duplicates_ == Duplicates::reject && !top.names.insert(name, members(top.value))) {
            return fail_with(fmt::format("duplicate field `{}`", name));
        }
        top.key = std::move(name);
        return true;
    }
    bool end_object() { return close(); }
    bool end_array() { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) {
        return fail_with(reader_message(error.what()));
    }

    Result<Value> result(bool parsed) {
        // The fallback text serves a parse that stopped without an error being recorded.
        if (!parsed || error_) {
            return fail(error_.value_or("invalid JSON"));
        }
        // Moves the tree out, so a builder gives its result once.
        return std::move(root_);
    }

private:
    // A container that has been opened but not closed. In an object, key holds the name whose
    // value is still to come; names is filled when duplicates are rejected.
    struct Frame {
        Value value;
        std::string key;
        NameSet names;
        // While an array holds nothing but bytes, they are gathered here instead of in `value`.
        bool packing = false;
        std::vector<std::uint8_t> bytes;
    };

    static Members& members(Value& object) { return object.get_ref<Value::object_t&>(); }

    bool fail_with(std::string message) {
        // The first message wins. The false returned to the parser makes it stop.
        if (!error_) {
            error_ = std::move(message);
        }
        return false;
    }

    bool open(Value container) {
        // The stack size is the current depth: 128 containers may be open at once and the 129th is
        // refused. Scalars do not count.
        if (frames_.size() >= kMaxDepth) {
            return fail_with(fmt::format("recursion limit exceeded: more than {} nested arrays or objects", kMaxDepth));
        }
        frames_.push_back(Frame{std::move(container), {}, {}, false, {}});
        return true;
    }

    bool close() {
        Frame& top = frames_.back();
        // The value is moved out before the frame is popped, because top refers into the stack. An
        // array without gathered bytes stays an array: an empty one is not turned into binary.
        Value done = top.packing && !top.bytes.empty() ? Value::binary(std::move(top.bytes)) : std::move(top.value);
        frames_.pop_back();
        // With its own frame gone, the finished container is added to its parent, or becomes the
        // root.
        return put(std::move(done));
    }

    // An array that turns out to hold more than bytes gets the bytes gathered so far as number values.
    static void stop_packing(Frame& frame) {
        // For [1,2,300], 1 and 2 wait in bytes when 300 arrives. They are moved into the array
        // here, and put() then appends 300, so the order is kept. If the first element is no byte,
        // there is nothing to move and packing just ends.
        auto& elements = frame.value.get_ref<Value::array_t&>();
        elements.reserve(frame.bytes.size() + 1);
        for (const std::uint8_t byte : frame.bytes) {
            elements.emplace_back(static_cast<Value::number_unsigned_t>(byte));
        }
        frame.bytes = {};
        frame.packing = false;
    }

    bool put(Value value) {
        // No container is open, so this value is the whole document.
        if (frames_.empty()) {
            root_ = std::move(value);
            return true;
        }
        Frame& top = frames_.back();
        // Must happen before the new element is appended, or the gathered bytes would end up
        // behind it.
        if (top.packing) {
            stop_packing(top);
        }
        if (top.value.is_array()) {
            top.value.get_ref<Value::array_t&>().push_back(std::move(value));
        } else {
            // Appended to the member list directly: the map's own insertion would drop a repeated name.
            members(top.value).emplace_back(std::move(top.key), std::move(value));
        }
        return true;
    }

    Duplicates duplicates_;
    ByteArrays byte_arrays_;
    std::vector<Frame> frames_;
    Value root_;
    std::optional<std::string> error_;
};

// The number values a packed array's bytes stand for, handed out as its elements.
const std::array<Value, 256>& byte_values() {
    // Array elements are handed out by reference, but a packed array holds plain bytes. This
    // table, built on first use and kept for the life of the program, gives those references
    // something to point at.
    static const std::array<Value, 256> values = [] {
        std::array<Value, 256> table;
        for (std::size_t i = 0; i < table.size(); ++i) {
            table[i] = Value(static_cast<Value::number_unsigned_t>(i));
        }
        return table;
    }();
    return values;
}

bool is_sequence(const Value& value) { return value.is_array() || value.is_binary(); }

// A binary value reports a size() of 1 whatever it holds, so the length has to come from the
// bytes: a packed [7,8,9] counts 3.
std::size_t sequence_size(const Value& value) { return value.is_binary() ? value.get_binary().size() : value.size(); }

// Packed arrays inside `value` back to arrays of numbers, for a value handed out as it stands.
void unpack_byte_arrays(Value& value) {
    // An explicit stack replaces recursion. The pointers stay valid because no container with
    // waiting children is resized, and a binary value, which is replaced in place, has no
    // children.
    std::vector<Value*> pending{&value};
    while (!pending.empty()) {
        Value* current = pending.back();
        pending.pop_back();
        if (current->is_binary()) {
            // The list is built aside because the loop still reads the bytes of the value it will
            // replace.
            Value elements = Value::array();
            auto& list = elements.get_ref<Value::array_t&>();
            list.reserve(current->get_binary().size());
            for (const std::uint8_t byte : current->get_binary()) {
                list.emplace_back(static_cast<Value::number_unsigned_t>(byte));
            }
            *current = std::move(elements);
        } else if (current->is_object()) {
            for (auto& member : current->get_ref<Value::object_t&>()) {
                pending.push_back(&member.second);
            }
        } else if (current->is_array()) {
            for (auto& element : current->get_ref<Value::array_t&>()) {
                pending.push_back(&element);
            }
        }
    }
}

Error invalid_type(const Value& value, std::string_view expected) {
    // Names the kind of value found, not its content, so the text does not reveal document data.
    return Error::format("invalid type: {}, expected {}", type_name(value), expected);
}

Error invalid_value(const Value& value, std::string_view expected) {
    return Error::format("invalid value: {}, expected {}", type_name(value), expected);
}

// The error of the member `name` of a record: the field's path (dotted through nested records) before the inner text.
Error in_field(std::string_view name, const Error& inner) {
    const std::string text = inner.chain_text();
    constexpr std::string_view kPrefix = "field `";
    // If the inner error already starts with a path, the two are joined: "field `b`: invalid type"
    // inside member a becomes "field `a.b`: invalid type". A plain inner text gets a fresh prefix
    // below.
    if (text.starts_with(kPrefix)) {
        return Error::format("field `{}.{}", name, std::string_view(text).substr(kPrefix.size()));
    }
    return Error::format("field `{}`: {}", name, text);
}

template <class Int>
Result<void> read_integer(const Value& value, Int& out, std::string_view expected) {
    // Tested first because is_number_integer() is true for unsigned values as well. The comparison
    // runs in 64 bits before narrowing, so 300 for a u8 is an invalid value, not 44.
    if (value.is_number_unsigned()) {
        const auto n = value.get<std::uint64_t>();
        if (n > static_cast<std::uint64_t>(std::numeric_limits<Int>::max())) {
            return std::unexpected(invalid_value(value, expected));
        }
        out = static_cast<Int>(n);
        return {};
    }
    if (value.is_number_integer()) {
        const auto n = value.get<std::int64_t>();
        if constexpr (std::is_unsigned_v<Int>) {
            // The sign is tested before the cast: -1 cast to 64 unsigned bits equals the u64
            // maximum and would pass the range test.
            if (n < 0 || static_cast<std::uint64_t>(n) > std::numeric_limits<Int>::max()) {
                return std::unexpected(invalid_value(value, expected));
            }
        } else {
            if (n < std::numeric_limits<Int>::min() || n > std::numeric_limits<Int>::max()) {
                return std::unexpected(invalid_value(value, expected));
            }
        }
        out = static_cast<Int>(n);
        return {};
    }
    // Floating-point values end up here too, so 1.0 is refused for an integer.
    return std::unexpected(invalid_type(value, expected));
}

// The bytes of an array of `out.size()` elements.
Result<void> read_byte_array(const Value& value, std::span<std::uint8_t> out) {
    // The caller must have sized out to the element count of value; the copy does no check of its
    // own. Packed elements are bytes already and need no range test.
    if (value.is_binary()) {
        std::copy(value.get_binary().begin(), value.get_binary().end(), out.begin());
        return {};
    }
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (auto r = read_integer<std::uint8_t>(value[i], out[i], "u8"); !r) {
            detail::note_error_index(i);
            return r;
        }
    }
    return {};
}

// A repeated member name anywhere inside `value`, walked without recursion.
Result<void> check_no_repeated_names(const Value& value) {
    std::vector<const Value*> pending{&value};
    while (!pending.empty()) {
        const Value* current = pending.back();
        pending.pop_back();
        if (current->is_object()) {
            const auto& members = current->get_ref<const Value::object_t&>();
            // A fresh set for each object, so the same name may occur in different objects. The
            // views point into value, which is not changed during the walk.
            std::unordered_set<std::string_view> names;
            for (const auto& [name, member] : members) {
                if (!names.insert(name).second) {
                    return std::unexpected(detail::duplicate_key(name));
                }
                pending.push_back(&member);
            }
        } else if (current->is_array()) {
            for (const auto& element : current->get_ref<const Value::array_t&>()) {
                pending.push_back(&element);
            }
        }
    }
    return {};
}

// The path of the failing value while a document is read with its error position wanted, else null.
thread_local std::vector<std::size_t>* t_error_path = nullptr;

// An input iterator over the text that records how far the parser has read.
class TrackingIterator {
public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    // The furthest position lives outside the iterator because the parser advances copies of its
    // own; they report to the same place, and the maximum keeps a lagging copy from moving it
    // back.
    TrackingIterator(const char* at, const char** furthest) : at_(at), furthest_(furthest) {}
    reference operator*() const { return *at_; }
    TrackingIterator& operator++() {
        ++at_;
        *furthest_ = std::max(*furthest_, at_);
        return *this;
    }
    TrackingIterator operator++(int) {
        TrackingIterator before = *this;
        ++*this;
        return before;
    }
    bool operator==(const TrackingIterator& other) const { return at_ == other.at_; }

private:
    const char* at_;
    const char** furthest_;
};

// Walks the text again and stops where the value at `target` (child indices from the root, members counted in
// document order) has been read.
class ValueLocator {
public:
    ValueLocator(std::vector<std::size_t> target, const char* const* furthest)
        : target_(std::move(target)), furthest_(furthest) {}

    bool null() { return scalar(); }
    bool boolean(bool) { return scalar(); }
    bool number_integer(Value::number_integer_t) { return number(); }
    bool number_unsigned(Value::number_unsigned_t) { return number(); }
    bool number_float(Value::number_float_t, const std::string&) { return number(); }
    bool string(std::string&) { return scalar(); }
    bool binary(Value::binary_t&) { return scalar(); }
    bool start_object(std::size_t) { return open(); }
    bool start_array(std::size_t) { return open(); }
    bool key(std::string&) { return true; }
    bool end_object() { return close(); }
    bool end_array() { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

    const char* found() const { return found_; }
    bool found_number() const { return found_ != nullptr && found_number_; }

private:
    // Whether the value now starting or ending is the target: the open containers' next indices spell its path.
    bool at_target() const {
        // next_ holds the index of the current child for each open container. With target {1, 0}
        // in {"a":1,"b":[5]}, next_ is {0} at 1 and moves on to {1}; the '[' makes it {1, 0}, and
        // 5 matches. An empty target stands for the root.
        if (next_.size() != target_.size()) {
            return false;
        }
        return std::equal(next_.begin(), next_.end(), target_.begin());
    }
    bool finish_value() {
        if (at_target()) {
            found_ = *furthest_;
            // The false stops the parser, which leaves the furthest position at the end of the
            // target.
            return false;  // done
        }
        if (!next_.empty()) {
            ++next_.back();
        }
        return true;
    }
    bool scalar() { return finish_value(); }
    bool number() {
        // Set before the test and taken back if the parse goes on, so the flag stays set just when
        // the target itself is a number.
        found_number_ = true;
        if (finish_value()) {
            found_number_ = false;
            return true;
        }
        return false;
    }
    bool open() {
        // An opening bracket is not compared with the target: a container is located by its end,
        // in close().
        next_.push_back(0);
        return true;
    }
    bool close() {
        // Removing the container's own child index first leaves the path of the container itself.
        next_.pop_back();
        return finish_value();
    }

    std::vector<std::size_t> target_;
    const char* const* furthest_;
    std::vector<std::size_t> next_;
    const char* found_ = nullptr;
    bool found_number_ = false;
};

bool is_number_char(char c) {
    return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

// Line and column (both from 1) of the last character of the value at `path`; the end of the text when the path
// leads nowhere.
std::pair<std::size_t, std::size_t> locate_value_end(std::string_view text, const std::vector<std::size_t>& path) {
    const char* furthest = text.data();
    ValueLocator locator(path, &furthest);
    // The outcome is not looked at, because stopping at the target also reads as a failed parse.
    // Text after the first value is not checked in this pass.
    Value::sax_parse(TrackingIterator(text.data(), &furthest), TrackingIterator(text.data() + text.size(), &furthest),
                     &locator, Value::input_format_t::json, false, false);
    const char* end = locator.found() != nullptr ? locator.found() : text.data() + text.size();
    std::size_t offset = static_cast<std::size_t>(end - text.data());
    // A number is known to end only once the character after it has been read.
    if (locator.found_number() && offset > 0 && !is_number_char(text[offset - 1])) {
        // In "[300]" the parser has read the ']' when it reports 300, so the offset goes from 5
        // back to 4, the column of the last 0. A number at the very end of the text has nothing
        // after it and is left alone.
        --offset;
    }
    const std::string_view before = text.substr(0, offset);
    const std::size_t line = 1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
    const std::size_t line_start = before.rfind('\n');
    const std::size_t column = line_start == std::string_view::npos ? offset : offset - line_start - 1;
    return {line, column};
}

}  // namespace

std::string_view type_name(const Value& value) {
    switch (value.type()) {
        case Value::value_t::null:
            return "null";
        case Value::value_t::boolean:
            return "boolean";
        // Signed and unsigned storage is a detail of the value tree; error texts call both an
        // integer.
        case Value::value_t::number_integer:
        case Value::value_t::number_unsigned:
            return "integer";
        case Value::value_t::number_float:
            return "floating point";
        case Value::value_t::string:
            return "string";
        case Value::value_t::array:
        case Value::value_t::binary:  // only ever a packed array of bytes: documents cannot hold binary values
            return "sequence";
        case Value::value_t::object:
            return "map";
        default:
            return "binary";
    }
}

namespace {

Result<Value> parse_document(std::string_view text, Duplicates duplicates, ByteArrays byte_arrays) {
    // The reader underneath would skip a UTF-8 byte-order mark; it is not JSON, so it is refused like any other
    // byte before the value.
    if (text.starts_with("\xEF\xBB\xBF")) {
        return fail("parse error at line 1, column 1: syntax error while parsing value - byte-order mark");
    }
    DocumentBuilder builder(duplicates, byte_arrays);
    // The true asks for the whole text to be one document, so trailing content is an error; the
    // false keeps comments an error.
    const bool parsed = Value::sax_parse(text, &builder, Value::input_format_t::json, true, false);
    return builder.result(parsed);
}

}  // namespace

Result<Value> parse(std::string_view text, Duplicates duplicates) {
    // Callers outside get plain arrays of numbers, since a binary value would be foreign to them.
    return parse_document(text, duplicates, ByteArrays::values);
}

// ---- detail --------------------------------------------------------------------------------------------------------

namespace detail {

bool is_null(const Value& value) { return value.is_null(); }

Result<std::size_t> expect_array(const Value& value, std::string_view expected) {
    if (!is_sequence(value)) {
        return std::unexpected(invalid_type(value, expected));
    }
    // The size counts elements for packed and plain arrays alike; elements are then fetched
    // through array_element.
    return sequence_size(value);
}

Result<void> expect_array_length(const Value& value, std::size_t length) {
    const std::string expected = fmt::format("an array of length {}", length);
    if (!is_sequence(value)) {
        return std::unexpected(invalid_type(value, expected));
    }
    if (sequence_size(value) != length) {
        return failf("invalid length {}, expected {}", sequence_size(value), expected);
    }
    return {};
}

const Value& array_element(const Value& value, std::size_t index) {
    // The index must be below the size that expect_array returned; there is no bounds check. The
    // reference points into the shared table for a packed array and into value otherwise.
    return value.is_binary() ? byte_values()[value.get_binary()[index]] : value[index];
}

Result<std::size_t> expect_object(const Value& value, std::string_view expected) {
    if (!value.is_object()) {
        return std::unexpected(invalid_type(value, expected));
    }
    return value.get_ref<const Value::object_t&>().size();
}

std::pair<std::string_view, const Value*> object_member(const Value& value, std::size_t index) {
    // The cast reaches the member list beneath the map, whose own operator[] looks up by name.
    // Members come in document order, repeated names included, and the index must be within the
    // object's size.
    const auto& member = static_cast<const Members&>(value.get_ref<const Value::object_t&>())[index];
    return {member.first, &member.second};
}

Error duplicate_key(std::string_view key) { return Error::format("duplicate field `{}`", key); }

// Returns the position of the matching name in texts, so the order of texts is what gives the
// result its meaning.
Result<std::size_t> read_enum_text(const Value& value, std::span<const std::string_view> texts) {
    std::string_view name;
    if (value.is_string()) {
        name = value.get_ref<const std::string&>();
    } else if (value.is_object() && value.size() == 1) {
        // {"variant": null} names a variant as well as "variant" does.
        const auto& member = *value.get_ref<const Value::object_t&>().begin();
        if (!member.second.is_null()) {
            // The object's single member is the failing child, hence index 0.
            note_error_index(0);
            return std::unexpected(invalid_type(member.second, "unit variant"));
        }
        name = member.first;
    } else {
        return std::unexpected(invalid_type(value, "a string"));
    }
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (texts[i] == name) {
            return i;
        }
    }
    // The error lists the accepted names but not the one received: "expected one of `a`, `b`", or
    // "expected `a`" when there is just one.
    std::string list;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        list += fmt::format("{}`{}`", i == 0 ? "" : ", ", texts[i]);
    }
    return failf("unknown variant, expected {}{}", texts.size() == 1 ? "" : "one of ", list);
}

void note_error_index(std::size_t index) {
    // Does nothing unless read_document asked for a position. Indices arrive innermost first,
    // because they are noted while the failure travels outwards.
    if (t_error_path != nullptr) {
        t_error_path->push_back(index);
    }
}

Result<void> read_document(std::string_view text, void* out, Result<void> (*read)(const Value& value, void* out),
                           bool append_position) {
    // Repeated names are kept here and judged by the readers: read_record refuses them for fields
    // it knows and ignores them for others.
    auto value = parse_document(text, Duplicates::keep, ByteArrays::packed);
    if (!value) {
        return std::unexpected(std::move(value.error()));
    }
    if (!append_position) {
        return read(*value, out);
    }
    std::vector<std::size_t> path;
    // The previous pointer is put back after the read, so a document read inside another one's
    // reader does not disturb the outer path.
    std::vector<std::size_t>* const outer = std::exchange(t_error_path, &path);
    auto result = read(*value, out);
    t_error_path = outer;
    if (result) {
        return result;
    }
    // A failure in element 1 of member 2 was noted as 1, 2; the locator walks from the root and
    // needs 2, 1.
    std::reverse(path.begin(), path.end());
    const auto [line, column] = locate_value_end(text, path);
    return failf("{} at line {} column {}", result.error().message(), line, column);
}

Result<void> read_record(const RecordInfo& info, void* object, const Value& value) {
    const std::size_t count = info.fields.size();
    if (value.is_object()) {
        // A record may come as an object matched by name or as an array matched by position.
        // Fields are written into the target as they are read, so after a failure it may be partly
        // filled.
        std::vector<bool> seen(count, false);
        std::size_t position = 0;
        for (const auto& [name, member] : value.get_ref<const Value::object_t&>()) {
            // Counts unknown members too, since the locator later counts the members of the text
            // in the same way.
            const std::size_t member_index = position++;
            std::size_t index = 0;
            while (index < count && info.fields[index].name != name) {
                ++index;
            }
            if (index == count) {
                continue;  // not a member of this record
            }
            if (seen[index]) {
                note_error_index(member_index);
                return std::unexpected(duplicate_key(name));
            }
            seen[index] = true;
            const FieldInfo& field = info.fields[index];
            if (auto r = field.read(field.field, object, member); !r) {
                note_error_index(member_index);
                return std::unexpected(in_field(field.name, r.error()));
            }
        }
        for (std::size_t i = 0; i < count; ++i) {
            if (!seen[i] && info.fields[i].presence == Presence::required) {
                // A missing field has no value to point at. No index is noted, so the reported
                // position is the end of the record itself. Absent fields that are not required
                // keep what the target already held.
                return failf("missing field `{}`", info.fields[i].name);
            }
        }
        return {};
    }
    if (is_sequence(value)) {
        const std::size_t length = sequence_size(value);
        auto wrong_length = [&] {
            return failf("invalid length {}, expected struct {} with {} elements", length, info.name, count);
        };
        // A short array is accepted if the fields it leaves out are not required. With three
        // fields, the last of them optional, two elements pass, while one or four fail.
        if (length > count) {
            return wrong_length();
        }
        for (std::size_t i = 0; i < length; ++i) {
            const FieldInfo& field = info.fields[i];
            if (auto r = field.read(field.field, object, array_element(value, i)); !r) {
                note_error_index(i);
                return std::unexpected(in_field(field.name, r.error()));
            }
        }
        for (std::size_t i = length; i < count; ++i) {
            if (info.fields[i].presence == Presence::required) {
                return wrong_length();
            }
        }
        return {};
    }
    return std::unexpected(invalid_type(value, fmt::format("struct {}", info.name)));
}

void write_record_members(const RecordInfo& info, const void* object, Writer& out) {
    for (const FieldInfo& field : info.fields) {
        // A field that is none but not marked for omission is still written, through its own write
        // function.
        if (field.when_none == WhenNone::omit && field.is_none(field.field, object)) {
            continue;
        }
        out.key(field.name);
        field.write(field.field, object, out);
    }
}

}  // namespace detail

// ---- scalar codecs -------------------------------------------------------------------------------------------------

Result<void> Codec<bool>::read(const Value& value, bool& out) {
    if (!value.is_boolean()) {
        return std::unexpected(invalid_type(value, "a boolean"));
    }
    out = value.get<bool>();
    return {};
}
void Codec<bool>::write(Writer& out, const bool& value) { out.boolean(value); }

// Defines the reader and writer of one integer type. NAME is what error texts expect, and T sets
// the range read_integer enforces. Writing widens to 64 bits, so an 8-bit value is printed as a
// number and not as a character.
#define QUORVANE_JSON_INTEGER_CODEC(T, NAME, WRITE)                                                       \
    Result<void> Codec<T>::read(const Value& value, T& out) { return read_integer<T>(value, out, NAME); } \
    void Codec<T>::write(Writer& out, const T& value) { out.WRITE(value); }

QUORVANE_JSON_INTEGER_CODEC(std::uint8_t, "u8", unsigned_integer)
QUORVANE_JSON_INTEGER_CODEC(std::uint16_t, "u16", unsigned_integer)
QUORVANE_JSON_INTEGER_CODEC(std::uint32_t, "u32", unsigned_integer)
QUORVANE_JSON_INTEGER_CODEC(std::uint64_t, "u64", unsigned_integer)
QUORVANE_JSON_INTEGER_CODEC(std::int8_t, "i8", integer)
QUORVANE_JSON_INTEGER_CODEC(std::int16_t, "i16", integer)
QUORVANE_JSON_INTEGER_CODEC(std::int32_t, "i32", integer)
QUORVANE_JSON_INTEGER_CODEC(std::int64_t, "i64", integer)

#undef QUORVANE_JSON_INTEGER_CODEC

Result<void> Codec<double>::read(const Value& value, double& out) {
    // Integers are accepted as well; those beyond 2^53 may be rounded to the nearest double.
    if (!value.is_number()) {
        return std::unexpected(invalid_type(value, "f64"));
    }
    out = value.get<double>();
    return {};
}
void Codec<double>::write(Writer& out, const double& value) { out.number(value); }

Result<void> Codec<float>::read(const Value& value, float& out) {
    if (!value.is_number()) {
        return std::unexpected(invalid_type(value, "f32"));
    }
    out = static_cast<float>(value.get<double>());
    return {};
}
// The widening shows the float's exact neighbourhood: 0.1 stored as a float is written as
// 0.10000000149011612.
void Codec<float>::write(Writer& out, const float& value) { out.number(static_cast<double>(value)); }

Result<void> Codec<std::string>::read(const Value& value, std::string& out) {
    if (!value.is_string()) {
        return std::unexpected(invalid_type(value, "a string"));
    }
    out = value.get_ref<const std::string&>();
    return {};
}
void Codec<std::string>::write(Writer& out, const std::string& value) { out.string(value); }

Result<void> Codec<Uuid>::read(const Value& value, Uuid& out) {
    if (!value.is_string()) {
        return std::unexpected(invalid_type(value, "a UUID string"));
    }
    // The parser's own text quotes the value; the reader's texts never do.
    auto parsed = Uuid::parse(value.get_ref<const std::string&>());
    if (!parsed) {
        return std::unexpected(invalid_value(value, "a UUID string"));
    }
    out = *parsed;
    return {};
}
void Codec<Uuid>::write(Writer& out, const Uuid& value) { out.string(value.to_string()); }

Result<void> Codec<UtcDateTime>::read(const Value& value, UtcDateTime& out) {
    if (!value.is_string()) {
        return std::unexpected(invalid_type(value, "an RFC 3339 date-time string"));
    }
    auto parsed = UtcDateTime::parse_rfc3339(value.get_ref<const std::string&>());
    if (!parsed) {
        // The date parser's message quotes its input, so it is replaced by a text without the
        // value.
        return std::unexpected(invalid_value(value, "an RFC 3339 date-time string"));
    }
    out = *parsed;
    return {};
}
void Codec<UtcDateTime>::write(Writer& out, const UtcDateTime& value) { out.string(value.to_rfc3339()); }

Result<void> Codec<std::vector<std::uint8_t>>::read(const Value& value, std::vector<std::uint8_t>& out) {
    if (!is_sequence(value)) {
        return std::unexpected(invalid_type(value, "a sequence"));
    }
    if (value.is_binary()) {
        out = value.get_binary();
        return {};
    }
    // The vector is sized first because read_byte_array fills a span. If an element is refused,
    // out is left with the elements before it and zeros after.
    out.assign(value.size(), 0);
    return read_byte_array(value, out);
}
void Codec<std::vector<std::uint8_t>>::write(Writer& out, const std::vector<std::uint8_t>& value) { out.bytes(value); }

Result<void> Codec<SecureBytes>::read(const Value& value, SecureBytes& out) {
    if (!is_sequence(value)) {
        return std::unexpected(invalid_type(value, "a sequence"));
    }
    // Read into a buffer of its own, so out keeps its former content when an element is refused.
    SecureBytes bytes(sequence_size(value));
    if (auto r = read_byte_array(value, bytes.span()); !r) {
        return r;
    }
    out = std::move(bytes);
    return {};
}
void Codec<SecureBytes>::write(Writer& out, const SecureBytes& value) { out.bytes(value.span()); }

Result<void> Codec<Value>::read(const Value& value, Value& out) {
    // The document was parsed with repeated names kept, and no record reader looks inside a raw
    // value, so they are refused here.
    if (auto r = check_no_repeated_names(value); !r) {
        return r;
    }
    out = value;
    // Works on the copy, since the source is const. Without this step the caller would receive
    // binary values where the document had arrays.
    unpack_byte_arrays(out);
    return {};
}
void Codec<Value>::write(Writer& out, const Value& value) { out.value(value); }

// ---- writer --------------------------------------------------------------------------------------------------------

void Writer::before_value() {
    // The value after a key takes no comma. In {"a":1,"b":2} the key "a" finds the container's
    // flag set and clears it, 1 uses up after_key_, and the key "b" finds the flag cleared and
    // writes the comma.
    if (after_key_) {
        after_key_ = false;
        return;
    }
    if (!first_in_container_.empty()) {
        if (!first_in_container_.back()) {
            out_ += ',';
        }
        first_in_container_.back() = false;
    }
}

void Writer::null() {
    before_value();
    out_ += "null";
}

void Writer::boolean(bool value) {
    before_value();
    out_ += value ? "true" : "false";
}

void Writer::integer(std::int64_t value) {
    before_value();
    fmt::format_to(std::back_inserter(out_), "{}", value);
}

void Writer::unsigned_integer(std::uint64_t value) {
    before_value();
    fmt::format_to(std::back_inserter(out_), "{}", value);
}

void Writer::number(double value) {
    before_value();
    // JSON has no notation for infinity or NaN, so they become null. The library's dump keeps the
    // decimal point: 1.0 is written as "1.0" and reads back as floating point.
    out_ += std::isfinite(value) ? Value(value).dump() : "null";
}

void Writer::string(std::string_view text) {
    before_value();
    if (!is_valid_utf8(text)) {
        // Records the error and carries on; finish() then returns the error in place of the text.
        fail(Error("string is not valid UTF-8"));
    }
    out_ += '"';
    for (const char c : text) {
        switch (c) {
            case '"':
                out_ += "\\\"";
                break;
            case '\\':
                out_ += "\\\\";
                break;
            case '\b':
                out_ += "\\b";
                break;
            case '\f':
                out_ += "\\f";
                break;
            case '\n':
                out_ += "\\n";
                break;
            case '\r':
                out_ += "\\r";
                break;
            case '\t':
                out_ += "\\t";
                break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    fmt::format_to(std::back_inserter(out_), "\\u{:04x}", static_cast<unsigned>(c));
                } else {
                    out_ += c;
                }
        }
    }
    out_ += '"';
}

void Writer::bytes(std::span<const std::uint8_t> bytes) {
    // One call covers the whole array; the loop below sets its own commas and leaves the container
    // stack alone.
    before_value();
    out_ += '[';
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i != 0) {
            out_ += ',';
        }
        fmt::format_to(std::back_inserter(out_), "{}", bytes[i]);
    }
    out_ += ']';
}

void Writer::value(const Value& value) {
    before_value();
    try {
        // The strict handler throws on invalid UTF-8 instead of replacing it. The exception is
        // caught here and kept as the writer's error, stripped of the library's prefix.
        out_ += value.dump(-1, ' ', false, Value::error_handler_t::strict);
    } catch (const nlohmann::json::exception& error) {
        fail(Error(reader_message(error.what())));
    }
}

void Writer::begin_object() {
    before_value();
    out_ += '{';
    // True means that the next value or key in this container needs no comma. The matching end
    // call removes the entry.
    first_in_container_.push_back(true);
}

void Writer::key(std::string_view name) {
    // A key is written as a string, which brings the comma, the escaping and the UTF-8 check with
    // it. after_key_ must be set after that call, or the key would use it up itself.
    string(name);
    out_ += ':';
    after_key_ = true;
}

void Writer::end_object() {
    // Must pair with an earlier begin_object, since popping an empty stack is undefined. The
    // parent's flag was already cleared when this object began.
    first_in_container_.pop_back();
    out_ += '}';
}

void Writer::begin_array() {
    before_value();
    out_ += '[';
    first_in_container_.push_back(true);
}

void Writer::end_array() {
    first_in_container_.pop_back();
    out_ += ']';
}

void Writer::fail(Error error) {
    // Later errors are dropped, so the caller sees the first cause.
    if (!error_) {
        error_ = std::move(error);
    }
}

Result<std::string> Writer::finish() && {
    // Hands over either the error or the text by move, so the writer is spent afterwards. The
    // caller must have closed its containers by then.
    if (error_) {
        return std::unexpected(std::move(*error_));
    }
    return std::move(out_);
}

}  // namespace quorvane_core::json
