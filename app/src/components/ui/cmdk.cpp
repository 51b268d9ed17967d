/*
 * Matches command palette entries against a query, draws their rows and shortens snippet texts for
 * them. Matching runs on lower-cased copies of an entry's texts, so the byte positions it yields
 * belong to those copies and not to the texts on screen. They travel through the highlights handed
 * to `render`, which passes them to `displayed_positions`; that function repeats the lower-casing
 * and follows ICU's record of it back to the original bytes. Both lower-casings must therefore
 * give the same bytes, or the wrong characters light up.
 */
#include "quorvane/components/ui/cmdk.hpp"

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/edits.h>
#include <unicode/stringpiece.h>

#include <algorithm>

#include "quorvane/components/ui/display_text.hpp"
#include "quorvane/components/ui/host_icon.hpp"
#include "quorvane/theme/theme.hpp"
#include "quorvane_core/lib/text.hpp"
#include "ui_framework/elements/div.hpp"
#include "ui_primitives/cmdk/matching.hpp"
#include "ui_primitives/icon/icon.hpp"

namespace quorvane::components::ui::cmdk {

namespace {

// Scores `query` against the full lower-case form of `text`.
std::optional<::ui_primitives::cmdk::ScoredMatch> match_lowered(const std::string& text, std::string_view query) {
    // `query` goes on exactly as the caller wrote it; just the text is lowered here.
    return ::ui_primitives::cmdk::match_and_score(quorvane_core::to_lower_full(text), query);
}

// A bare "os/" passes as well and is then left to the host icon.
bool is_host_icon_name(std::string_view name) { return name.size() >= 3 && name.starts_with("os/"); }

}  // namespace

// The pointer is null until a predicate is given, so it is tested before the call. The answer is
// asked for anew at each call and not kept.
bool Command::is_visible(::ui::App& app) const { return !visible_when_ || (*visible_when_)(app); }

// The order of the texts outranks their scores: a weak hit on the label is returned even when the
// detail would have scored higher. An absent text is skipped.
std::optional<CommandMatch> Command::match_query(std::string_view query) const {
    if (query.empty()) {
        return CommandMatch{{}, kEmptyQueryScore};
    }
    if (label_) {
        if (auto hit = match_lowered(*label_, query)) {
            return CommandMatch{CommandHighlights{std::move(hit->positions), {}}, hit->score};
        }
    }
    if (detail_) {
        if (auto hit = match_lowered(*detail_, query)) {
            // The first list of the highlights belongs to the label and the second to the detail.
            // Swapping them would mark bytes of the wrong text.
            return CommandMatch{CommandHighlights{{}, std::move(hit->positions)}, hit->score};
        }
    }
    // Without a search text the label stands in for it, and the label has already been tried.
    if (search_text_) {
        if (auto hit = match_lowered(*search_text_, query)) {
            // The search text is not drawn in the row, so its positions are discarded and just the
            // score is kept.
            return CommandMatch{{}, hit->score};
        }
    }
    return std::nullopt;
}

::ui::AnyElement Command::render(bool, const CommandHighlights& highlights, ::ui::Window& window,
                                 ::ui::App& app) const {
    const theme::Theme& theme = theme::app_theme(app);
    const ::ui::Hsla muted = theme.text_muted.to_hsla();
    const ::ui::Hsla highlight = theme.palette.cyan.to_hsla();
    const bool has_detail = detail_.has_value();

    ::ui::Div row = ::ui::div().flex().flex_row().w_full().gap(::ui::rems(0.5f));
    // With two lines of text the icon stays beside the label at the top instead of being centred
    // between label and detail; the small top margin below goes with this case.
    if (has_detail) {
        row.items_start();
    } else {
        row.items_center();
    }

    if (icon_) {
        ::ui::Div wrapper = ::ui::div();
        if (has_detail) {
            wrapper.margin_top(::ui::rems(0.125f));
        }
        // Operating-system names come from remote hosts: the host icon draws only the embedded logos of its table
        // (anything else as the server glyph), never an asset path made from the name.
        if (is_host_icon_name(*icon_)) {
            wrapper.child(::ui::AnyElement(HostIcon(*icon_)));
        } else {
            wrapper.child(::ui::AnyElement(::ui_primitives::icon::Icon::named(*icon_).text_color(muted)));
        }
        row.child(::ui::AnyElement(std::move(wrapper)));
    }

    // The detail is drawn beneath a label, so a row without a label shows neither text. The zero
    // minimum widths let the text boxes shrink below their content's width in the flex row, which
    // truncation needs.
    if (label_) {
        ::ui::AnyElement label = ::ui::div()
                                     .min_w(::ui::px(0))
                                     .overflow_hidden()
                                     .truncate()
                                     .line_height(::ui::LineHeight::times(1.25f))
                                     .child(render_match_text(*label_, displayed_positions(*label_, highlights.label),
                                                              std::nullopt, highlight, window));
        if (has_detail) {
            row.child(::ui::AnyElement(
                ::ui::div()
                    .flex()
                    .flex_col()
                    .min_w(::ui::px(0))
                    .line_height(::ui::LineHeight::times(1.25f))
                    .child(std::move(label))
                    .child(::ui::AnyElement(
                        ::ui::div()
                            .w_full()
                            .text_size(::ui::rems(0.875f))
                            .text_color(muted)
                            .overflow_hidden()
                            .truncate()
                            .child(render_match_text(*detail_, displayed_positions(*detail_, highlights.detail), muted,
                                                     highlight, window))))));
        } else {
            row.child(std::move(label));
        }
    }

    if (trailing_) {
        // The automatic left margin takes up the free space of the row and so pushes the element
        // to the right end.
        row.child(::ui::AnyElement(::ui::div().margin_left(::ui::auto_length()).child((*trailing_)(window, app))));
    }
    return ::ui::AnyElement(std::move(row));
}

// Walks the ascending positions and ICU's edit spans side by side, each once. For "İx" the
// lower-case form has three bytes for the first character and one for "x", so {0, 1, 3} becomes
// {0, 2}: 0 starts the first character, 1 lies inside its form and is dropped, and 3 is the "x",
// which sits at byte 2 of the text.
std::vector<std::size_t> displayed_positions(std::string_view text, const std::vector<std::size_t>& lowered_positions) {
    if (lowered_positions.empty()) {
        return {};
    }
    // ICU records, character by character, which bytes of the text became which bytes of its lower-case form.
    std::string lowered;
    // ICU needs somewhere to write the result, but just the edits are read afterwards.
    icu::StringByteSink<std::string> sink(&lowered);
    icu::Edits edits;
    UErrorCode status = U_ZERO_ERROR;
    icu::CaseMap::utf8ToLower("", 0, icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())), sink,
                              &edits, status);
    if (U_FAILURE(status)) {
        return {};  // nothing is highlighted rather than something wrong
    }

    std::vector<std::size_t> shown;
    shown.reserve(lowered_positions.size());
    auto wanted = lowered_positions.begin();
    icu::Edits::Iterator span = edits.getFineIterator();
    // The fine iterator reports changed characters one at a time, while an unchanged span may
    // cover many characters. Positions beyond the last span are still waiting when the loop ends
    // and are left out.
    while (wanted != lowered_positions.end() && span.next(status)) {
        const auto from = static_cast<std::size_t>(span.destinationIndex());
        const auto to = from + static_cast<std::size_t>(span.newLength());
        const auto source = static_cast<std::size_t>(span.sourceIndex());
        for (; wanted != lowered_positions.end() && *wanted < to; ++wanted) {
            if (*wanted < from) {
                continue;  // out of order: already passed
            }
            if (!span.hasChange()) {
                // Keeps the offset within the span: with the span starting at 3 in the lowered
                // text and at 2 in the source, position 5 becomes 2 + (5 - 3) = 4.
                shown.push_back(source + (*wanted - from));  // the same bytes on both sides
            } else if (*wanted == from) {
                shown.push_back(source);  // the start of one character's lower-case form
            }
        }
    }
    // A position given twice is mapped twice. Removing neighbours is enough because ascending
    // input puts equal results side by side.
    shown.erase(std::unique(shown.begin(), shown.end()), shown.end());
    return shown;
}

// White space is collapsed before the cut, so indentation and line breaks don't use up the
// character limit. "  ls -la\n\tgrep x " becomes "ls -la grep x", and a blank text gives an empty
// string.
std::string snippet_preview(std::string_view text) {
    std::string joined;
    for (std::string_view word : quorvane_core::split_at_white_space(text)) {
        if (!joined.empty()) {
            joined += ' ';
        }
        joined += word;
    }
    return truncate_characters(joined, kSnippetPreviewCharacters);
}

}  // namespace quorvane::components::ui::cmdk
