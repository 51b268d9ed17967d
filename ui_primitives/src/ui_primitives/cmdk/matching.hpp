#pragma once
// Fuzzy matching and ranking for the palette. Pure functions of their arguments, for the UI thread: the palette
// ranks every entry of its page at every change of the query.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui_primitives/cmdk/command_node.hpp"

namespace ui_primitives::cmdk {

struct ScoredMatch {
    std::vector<std::size_t> positions;  // byte offsets into the text, one per matched character
    std::uint32_t score = 0;
    friend bool operator==(const ScoredMatch&, const ScoredMatch&) = default;
};

// Scores `query` against `text` (the palette passes a lower-cased label). The query is lower-cased in full
// (Unicode's default mapping, final sigma included). A substring of the text scores 1000 minus its byte offset
// (0 from offset 1000 on), with positions at every character of the query; otherwise the query's characters in
// order, each found greedily (compared by their own lower-case mappings), score 500 minus 10 per character left
// between consecutive hits (0 from a gap of 50 on). None when the query's characters are not all found in order.
// The empty query is found at 0: no positions, score 1000.
std::optional<ScoredMatch> match_and_score(std::string_view text, std::string_view query);

// The row of `node` for `query` (already lower-cased), or none when it is hidden: a custom entry that is not
// visible; with a query, a separator, an unlabelled command or an entry that does not match. With an empty query
// every other node gives a row of the largest score and no highlights.
std::optional<VisibleCommand> visible_command_for_node(CommandNode node, std::string_view query, ui::App& app);

// The lower-cased labels of a list of entries, kept between rankings so that a keystroke does not fold every label
// again. Looked up by position and checked against the label, so a list that changed folds only what changed.
class LabelFolds {
public:
    const std::string& folded(std::size_t index, const std::string& label);

private:
    struct Entry {
        std::string label;
        std::optional<std::string> folded;
    };
    std::vector<Entry> entries_;
};

// The rows of `nodes` for `query`, highest score first; rows of equal score keep the nodes' order. Only the rows
// shown copy their node (the second form moves them). `folds`, when given, is kept by the caller for these nodes.
std::vector<VisibleCommand> visible_commands(const std::vector<CommandNode>& nodes, std::string_view query,
                                             ui::App& app, LabelFolds* folds = nullptr);
std::vector<VisibleCommand> visible_commands(std::vector<CommandNode>&& nodes, std::string_view query, ui::App& app,
                                             LabelFolds* folds = nullptr);

}  // namespace ui_primitives::cmdk
