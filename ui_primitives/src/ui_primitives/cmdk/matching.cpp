#include "ui_primitives/cmdk/matching.hpp"

#include <unicode/utf8.h>

#include <algorithm>
#include <limits>
#include <string>
#include <type_traits>
#include <unordered_map>

#include "quorvane_core/lib/text.hpp"
#include "ui_primitives/text_utils/segmentation.hpp"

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
        // A character's mapping depends on the character alone: each is asked of ICU once per thread, not once
        // per character of every label at every keystroke.
        thread_local std::unordered_map<UChar32, std::string> mapped;
        if (const auto found = mapped.find(c.code); found != mapped.end()) {
            return found->second;
        }
        if (mapped.size() >= kMappedCharactersKept) {
            mapped.clear();
        }
        return mapped.emplace(c.code, quorvane_core::to_lower_full(bytes)).first->second;
    }

private:
    static constexpr std::size_t kMappedCharactersKept = 4096;
    char ascii_ = 0;
};

std::uint32_t substring_score(std::size_t offset) {
    return offset >= kSubstringBase ? 0 : kSubstringBase - static_cast<std::uint32_t>(offset);
}

std::uint32_t scattered_score(std::uint64_t gap) {
    const std::uint64_t penalty = gap >= kScatteredBase ? kScatteredBase : gap * kPointsPerGapCharacter;
    return penalty >= kScatteredBase ? 0 : kScatteredBase - static_cast<std::uint32_t>(penalty);
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

// The scattered search when text and query are both ASCII: a byte is a character and its own mapping is the ASCII
// one, so the general walk below reduces to comparing bytes.
std::optional<ScoredMatch> scattered_ascii(std::string_view text, std::string_view query) {
    ScoredMatch match;
    match.positions.reserve(query.size());
    std::uint64_t gap = 0;
    std::size_t q = 0;
    char pending = ascii_lower(query[0]);
    for (std::size_t t = 0; t < text.size(); ++t) {
        if (ascii_lower(text[t]) != pending) {
            continue;
        }
        if (!match.positions.empty()) {
            gap += t - match.positions.back() - 1;
        }
        match.positions.push_back(t);
        if (++q == query.size()) {
            match.score = scattered_score(gap);
            return match;
        }
        pending = ascii_lower(query[q]);
    }
    return std::nullopt;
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

    if (!query.empty() && text_utils::is_ascii(query) && text_utils::is_ascii(text)) {
        return scattered_ascii(text, query);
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

const std::string& LabelFolds::folded(std::size_t index, const std::string& label) {
    if (index >= entries_.size()) {
        entries_.resize(index + 1);
    }
    Entry& entry = entries_[index];
    if (!entry.folded || entry.label != label) {
        entry.label = label;
        entry.folded = quorvane_core::to_lower_full(label);
    }
    return *entry.folded;
}

namespace {

// The score and highlights of `node` for `query` (see `visible_command_for_node`), without copying the node.
std::optional<QueryMatch> match_node(const CommandNode& node, std::size_t index, std::string_view query,
                                     LabelFolds* folds, ui::App& app) {
    if (const CommandItem* item = node.custom(); item && !item->is_visible(app)) {
        return std::nullopt;
    }
    if (query.empty()) {
        return QueryMatch{{}, std::numeric_limits<std::uint32_t>::max()};
    }
    if (node.is_separator()) {
        return std::nullopt;
    }
    if (const CommandItem* item = node.custom()) {
        return item->match_query(query);
    }
    const cmd::Command& command = *node.command();
    if (!command.label) {
        return std::nullopt;
    }
    std::optional<ScoredMatch> found = folds ? match_and_score(folds->folded(index, *command.label), query)
                                             : match_and_score(quorvane_core::to_lower_full(*command.label), query);
    if (!found) {
        return std::nullopt;
    }
    return QueryMatch{CommandHighlights{std::move(found->positions), {}}, found->score};
}

// Ranks by score and index alone, then copies (or moves) each shown node once into its row.
template <typename Nodes>
std::vector<VisibleCommand> rank(Nodes& nodes, std::string_view query, LabelFolds* folds, ui::App& app) {
    struct Ranked {
        std::uint32_t score = 0;
        std::size_t index = 0;
        CommandHighlights highlights;
    };
    std::vector<Ranked> ranked;
    ranked.reserve(nodes.size());
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        if (std::optional<QueryMatch> found = match_node(nodes[i], i, query, folds, app)) {
            ranked.push_back({found->score, i, std::move(found->highlights)});
        }
    }
    // Indices are unique and increasing: ordering by (score down, index up) keeps the page order among equals.
    if (!query.empty()) {
        std::sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) {
            return a.score != b.score ? a.score > b.score : a.index < b.index;
        });
    }
    std::vector<VisibleCommand> rows;
    rows.reserve(ranked.size());
    for (Ranked& r : ranked) {
        if constexpr (std::is_const_v<Nodes>) {
            rows.push_back(VisibleCommand{std::move(r.highlights), nodes[r.index], r.score});
        } else {
            rows.push_back(VisibleCommand{std::move(r.highlights), std::move(nodes[r.index]), r.score});
        }
    }
    return rows;
}

}  // namespace

std::optional<VisibleCommand> visible_command_for_node(CommandNode node, std::string_view query, ui::App& app) {
    std::optional<QueryMatch> found = match_node(node, 0, query, nullptr, app);
    if (!found) {
        return std::nullopt;
    }
    return VisibleCommand{std::move(found->highlights), std::move(node), found->score};
}

std::vector<VisibleCommand> visible_commands(const std::vector<CommandNode>& nodes, std::string_view query,
                                             ui::App& app, LabelFolds* folds) {
    return rank(nodes, query, folds, app);
}

std::vector<VisibleCommand> visible_commands(std::vector<CommandNode>&& nodes, std::string_view query, ui::App& app,
                                             LabelFolds* folds) {
    return rank(nodes, query, folds, app);
}

}  // namespace ui_primitives::cmdk
