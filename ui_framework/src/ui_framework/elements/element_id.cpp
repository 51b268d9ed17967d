/*
 * Builds the ids and id paths that key element state, and gives them hashing, equality and a
 * readable form. Each constructor and factory fills in the fields of its kind and then computes
 * the hash once, so later lookups only read it.
 */
#include "ui_framework/elements/element_id.hpp"

#include <fmt/format.h>

#include <functional>

namespace ui {

namespace {

// Shifting the seed makes the result depend on order, so the paths a, b and b, a generally hash
// differently.
std::size_t mix(std::size_t seed, std::size_t value) {
    return seed ^ (value + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2));
}

}  // namespace

ElementId::ElementId(std::string name) : kind_(Kind::name), name_(std::move(name)) { compute_hash(); }

ElementId::ElementId(std::string name, std::uint64_t integer)
    : kind_(Kind::name_integer), name_(std::move(name)), integer_(integer) {
    compute_hash();
}

ElementId::ElementId(std::string name, const std::array<std::uint8_t, 16>& uuid)
    : kind_(Kind::name_uuid), name_(std::move(name)), uuid_(uuid) {
    compute_hash();
}

ElementId ElementId::focus_handle(std::uint64_t focus_id) {
    ElementId id;
    id.kind_ = Kind::focus_handle;
    id.integer_ = focus_id;
    // Has to follow the last field assignment, because hash_ is stored and not recomputed on
    // reading.
    id.compute_hash();
    return id;
}

ElementId ElementId::entity(std::uint64_t entity_id) {
    ElementId id;
    id.kind_ = Kind::entity;
    id.integer_ = entity_id;
    id.compute_hash();
    return id;
}

ElementId ElementId::call_site(std::source_location where) {
    ElementId id;
    id.kind_ = Kind::call_site;
    // Two calls on one line differ by column, but a call repeated in a loop gives the same id each
    // time.
    id.name_ = fmt::format("{}:{}:{}", where.file_name(), where.line(), where.column());
    id.compute_hash();
    return id;
}

ElementId ElementId::child(const ElementId& parent, std::string name) {
    ElementId id;
    id.kind_ = Kind::child;
    id.name_ = std::move(name);
    // The parent is copied to the heap, so the child does not depend on the lifetime of the
    // caller's id.
    id.parent_ = std::make_shared<const ElementId>(parent);
    id.compute_hash();
    return id;
}

void ElementId::compute_hash() {
    // Hashing the kind keeps focus handle 7 and entity 7 apart, whose names and integers are
    // equal.
    std::size_t h = std::hash<int>()(static_cast<int>(kind_));
    h = mix(h, std::hash<std::string>()(name_));
    h = mix(h, std::hash<std::uint64_t>()(integer_));
    for (std::uint8_t b : uuid_) {
        h = mix(h, b);
    }
    if (parent_) {
        h = mix(h, parent_->hash());
    }
    hash_ = h;
}

bool operator==(const ElementId& a, const ElementId& b) {
    if (a.hash_ != b.hash_ || a.kind_ != b.kind_ || a.name_ != b.name_ || a.integer_ != b.integer_ ||
        a.uuid_ != b.uuid_) {
        return false;
    }
    // Covers two ids without parents and copies sharing one parent; otherwise the parents are
    // compared by value, up the chain.
    if (a.parent_ == b.parent_) {
        return true;
    }
    return a.parent_ && b.parent_ && *a.parent_ == *b.parent_;
}

// The text is not an identity: the plain name "row/7" and the pair ("row", 7) read the same.
std::string ElementId::to_string() const {
    switch (kind_) {
        case Kind::name:
        case Kind::call_site:
            return name_;
        case Kind::name_integer:
            return fmt::format("{}/{}", name_, integer_);
        case Kind::name_uuid: {
            std::string hex;
            for (std::uint8_t b : uuid_) {
                hex += fmt::format("{:02x}", b);
            }
            return fmt::format("{}/{}", name_, hex);
        }
        case Kind::focus_handle:
            return fmt::format("focus#{}", integer_);
        case Kind::entity:
            return fmt::format("entity#{}", integer_);
        case Kind::child:
            return fmt::format("{}>{}", parent_->to_string(), name_);
    }
    return name_;
}

std::string GlobalElementId::to_string() const {
    std::string out;
    for (const ElementId& id : path) {
        if (!out.empty()) {
            out += " / ";
        }
        out += id.to_string();
    }
    return out;
}

std::size_t GlobalElementIdHash::operator()(const GlobalElementId& id) const noexcept {
    std::size_t h = id.path.size();
    for (const ElementId& e : id.path) {
        h = mix(h, e.hash());
    }
    return h;
}

}  // namespace ui
