#pragma once
// Element ids: what names an element across frames so that its state (scroll offsets, animation start times,
// keyed entities) survives re-rendering. A global element id is the path of ids from the window's root.

#include <array>
#include <cstdint>
#include <memory>
#include <source_location>
#include <string>
#include <vector>

namespace ui {

class ElementId {
public:
    enum class Kind : unsigned char { name, name_integer, name_uuid, focus_handle, entity, call_site, child };

    // A plain name ("sidebar").
    ElementId(const char* name) : ElementId(std::string(name)) {}
    ElementId(std::string name);
    // A name with an integer, for rows of a list ("row", 7).
    ElementId(std::string name, std::uint64_t integer);
    // A name with a UUID in its 16 bytes ("host", host id).
    ElementId(std::string name, const std::array<std::uint8_t, 16>& uuid);
    static ElementId focus_handle(std::uint64_t focus_id);
    static ElementId entity(std::uint64_t entity_id);
    // The source location of a call, for components that take no explicit id.
    static ElementId call_site(std::source_location where = std::source_location::current());
    // `name` within `parent`: a component deriving ids for its parts from its own.
    static ElementId child(const ElementId& parent, std::string name);

    Kind kind() const { return kind_; }
    const std::string& name() const { return name_; }
    std::uint64_t integer() const { return integer_; }
    std::size_t hash() const { return hash_; }
    // Readable form for messages and test lookups ("row/7", "sidebar>toggle").
    std::string to_string() const;

    friend bool operator==(const ElementId& a, const ElementId& b);

private:
    ElementId() = default;
    void compute_hash();

    Kind kind_ = Kind::name;
    std::string name_;
    std::uint64_t integer_ = 0;
    std::array<std::uint8_t, 16> uuid_{};
    std::shared_ptr<const ElementId> parent_;
    std::size_t hash_ = 0;
};

// The path of ids from the window's root to an element.
struct GlobalElementId {
    std::vector<ElementId> path;
    friend bool operator==(const GlobalElementId&, const GlobalElementId&) = default;
    std::string to_string() const;
};

struct ElementIdHash {
    std::size_t operator()(const ElementId& id) const noexcept { return id.hash(); }
};
struct GlobalElementIdHash {
    std::size_t operator()(const GlobalElementId& id) const noexcept;
};

}  // namespace ui
