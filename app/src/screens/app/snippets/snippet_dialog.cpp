#include "quorvane/screens/app/snippets/snippet_dialog.hpp"

#include <vector>

#include "quorvane/services/vault/vault.hpp"
#include "quorvane_core/lib/log.hpp"
#include "quorvane_core/lib/text.hpp"

namespace quorvane::screens::app::snippets {

namespace types = services::vault::types;

SnippetDialogTexts snippet_dialog_texts(bool editing) {
    if (editing) return {"Edit snippet", "Update this saved terminal snippet.", "Save changes"};
    return {"Create snippet", "Save a reusable terminal snippet in your vault.", "Save snippet"};
}

std::optional<std::string_view> snippet_name_error(std::string_view name) {
    if (quorvane_core::is_blank(name)) return "Name is required";
    return std::nullopt;
}

std::optional<std::string_view> snippet_text_error(std::string_view text) {
    if (quorvane_core::is_blank(text)) return "Content is required";
    return std::nullopt;
}

quorvane_core::Result<types::Uuid> save_snippet(ui::App& app, std::optional<types::Uuid> id, std::string_view name,
                                                std::string_view text) {
    const types::Snippet snippet{std::string(quorvane_core::trim(name)), std::string(text)};
    std::vector<services::vault::VaultMutation> batch{
        services::vault::VaultMutation::upsert(types::VaultItemKind::Snippet, id, types::to_content_value(snippet))};
    auto saved = services::vault::mutate_vault(app, batch);
    if (!saved) {
        QLOG_ERROR("quorvane::screens::app::snippets::snippet_dialog", "failed to save snippet: {:#}", saved.error());
        return std::unexpected(std::move(saved.error()));
    }
    return *std::get<services::vault::VaultMutation::Upsert>(batch[0].change).id;
}

}  // namespace quorvane::screens::app::snippets
