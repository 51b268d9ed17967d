#include "ui_primitives/cmdk/matching.hpp"

#include <unicode/utf8.h>

#include <algorithm>
#include <limits>
#include <string>

#include "quorvane_core/lib/text.hpp"

namespace ui_primitives::cmdk {

namespace {

constexpr std::uint32_t kSubstringBase = 1000;
constexpr std::uint32_t kScatteredBase = 500;
constexpr std::uint64_t kPointsPerGapCharacter = 10;

// One character of UTF-8 text: where it starts, how many bytes it has, and its code point (negative for bytes that
// form no character; those are taken one at a time).
struct Character {
    std::size_t start = 0;
    std::size_t length = 0;
    UChar32 code = 0;
};

Character character_at(std::string_view text, std::size_t at) {
    auto i = static_cast<std::int32_t>(at);
    UChar32 c = 0;
    U8_NEXT(text.data(), i, static_cast<std::int32_t>(text.size()), c);
    return {at, static_cast<std::size_t>(i) - at, c};
}

// The lower-case mapping of one character by itself (no context: no final sigma).
class LowerCase {
public:
    // Valid until the next call.
    std::string_view of(std::string_view text, const Character& c) {
        const std::string_view bytes = text.substr(c.start, c.length);
        if (c.code >= 0 && c.code < 0x80) {
            ascii_ = static_cast<char>(c.code >= 'A' && c.code <= 'Z' ? c.code + ('a' - 'A') : c.code);
            return {&ascii_, 1};
        }
        if (c.code < 0) {
            return bytes;  // not a character: compared as it is
        }
        mapped_ = quorvane_core::to_lower_full(bytes);
        return mapped_;
    }

private:
    char ascii_ = 0;
    std::string mapped_;
};

std::uint32_t substring_score(std::size_t offset) {
    return offset >= kSubstringBase ? 0 : kSubstringBase - static_cast<std::uint32_t>(offset);
}

std::uint32_t scattered_score(std::uint64_t gap) {
    const std::uint64_t penalty = gap >= kScatteredBase ? kScatteredBase : gap * kPointsPerGapCharacter;
    return penalty >= kScatteredBase ? 0 : kScatteredBase - static_cast<std::uint32_t>(penalty);
}

}  // namespace

std::optional<ScoredMatch> match_and_score(std::string_view text, std::string_view query) {
    const std::string lowered = quorvane_core::to_lower_full(query);
    if (const std::size_t at = text.find(lowered); at != std::string_view::npos) {
        ScoredMatch match;
        match.positions.reserve(lowered.size());
        for (std::size_t i = 0; i < lowered.size();) {
            const Character c = character_at(lowered, i);
            match.positions.push_back(at + i);
            i += c.length;
        }
        match.score = substring_score(at);
        return match;
    }

    // In order, greedily, each query character as typed against each text character, by their own mappings.
    ScoredMatch match;
    match.positions.reserve(query.size());
    LowerCase text_lower;
    LowerCase query_lower;
    std::size_t q = 0;
    std::string pending;
    if (q < query.size()) {
        pending = query_lower.of(query, character_at(query, q));
    }
    std::uint64_t gap = 0;
    std::uint64_t index = 0;  // of the text character
    std::optional<std::uint64_t> previous_hit;
    for (std::size_t t = 0; t < text.size() && q < query.size(); ++index) {
        const Character c = character_at(text, t);
        if (text_lower.of(text, c) == pending) {
            match.positions.push_back(t);
            if (previous_hit) {
                gap += index - *previous_hit - 1;
            }
            previous_hit = index;
            q += character_at(query, q).length;
            if (q < query.size()) {
                pending = query_lower.of(query, character_at(query, q));
            }
        }
        t += c.length;
    }
    if (q < query.size()) {
        return std::nullopt;
    }
    match.score = scattered_score(gap);
    return match;
}

std::optional<VisibleCommand> visible_command_for_node(CommandNode node, std::string_view query, ui::App& app) {
    if (const CommandItem* item = node.custom(); item && !item->is_visible(app)) {
        return std::nullopt;
    }
    if (query.empty()) {
        return VisibleCommand{{}, std::move(node), std::numeric_limits<std::uint32_t>::max()};
    }
    if (node.is_separator()) {
        return std::nullopt;
    }
    if (const CommandItem* item = node.custom()) {
        std::optional<QueryMatch> found = item->match_query(query);
        if (!found) {
            return std::nullopt;
        }
        return VisibleCommand{std::move(found->highlights), std::move(node), found->score};
    }
    const cmd::Command& command = *node.command();
    if (!command.label) {
        return std::nullopt;
    }
    std::optional<ScoredMatch> found = match_and_score(quorvane_core::to_lower_full(*command.label), query);
    if (!found) {
        return std::nullopt;
    }
    return VisibleCommand{CommandHighlights{std::move(found->positions), {}}, std::move(node), found->score};
}

std::vector<VisibleCommand> visible_commands(std::vector<CommandNode> nodes, std::string_view query, ui::App& app) {
    std::vector<VisibleCommand> rows;
    rows.reserve(nodes.size());
    for (CommandNode& node : nodes) {
        if (std::optional<VisibleCommand> row = visible_command_for_node(std::move(node), query, app)) {
            rows.push_back(std::move(*row));
        }
    }
    std::stable_sort(rows.begin(), rows.end(),
                     [](const VisibleCommand& a, const VisibleCommand& b) { return a.score > b.score; });
    return rows;
}

}  // namespace ui_primitives::cmdk
