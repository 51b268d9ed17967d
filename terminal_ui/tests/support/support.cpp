/*
 * Turns runtime events into short strings which the tests compare for equality, so a changed
 * spelling here breaks their expectations. An event holding a terminal event is described by its
 * bare name, one from the engine with the prefix "engine:", which keeps a Bell of one kind apart
 * from a Bell of the other. Lists are described one event at a time and in order.
 */
#include "support.hpp"

#include <fmt/format.h>

namespace terminal_ui::testing {

std::string describe(const RuntimeEvent& event) {
    namespace te = terminal_event;
    namespace ev = terminal_engine::event;
    if (const auto* terminal = event.as_terminal()) {
        // The branch is picked at compile time for the type held. An exit code of 2 gives
        // "CommandFinished(2)", and a missing one gives "CommandFinished()", so the two stay
        // distinct. The last branch takes whatever the chain does not name and reads its path: a
        // new alternative without that member stops the build here.
        return std::visit(
            [](const auto& e) -> std::string {
                using E = std::decay_t<decltype(e)>;
                if constexpr (std::is_same_v<E, te::Wakeup>)
                    return "Wakeup";
                else if constexpr (std::is_same_v<E, te::Output>)
                    return "Output";
                else if constexpr (std::is_same_v<E, te::Title>)
                    return "Title(" + e.title + ")";
                else if constexpr (std::is_same_v<E, te::ResetTitle>)
                    return "ResetTitle";
                else if constexpr (std::is_same_v<E, te::Bell>)
                    return "Bell";
                else if constexpr (std::is_same_v<E, te::Exit>)
                    return "Exit";
                else if constexpr (std::is_same_v<E, te::ClipboardStore>)
                    return "ClipboardStore(" + e.text + ")";
                else if constexpr (std::is_same_v<E, te::PromptStart>)
                    return "PromptStart";
                else if constexpr (std::is_same_v<E, te::CommandStart>)
                    return "CommandStart";
                else if constexpr (std::is_same_v<E, te::CommandExecuted>)
                    return "CommandExecuted";
                else if constexpr (std::is_same_v<E, te::CommandFinished>)
                    return e.exit_code ? fmt::format("CommandFinished({})", *e.exit_code) : "CommandFinished()";
                else if constexpr (std::is_same_v<E, te::TitledNotification>)
                    return "TitledNotification(" + e.title + "|" + e.body + ")";
                else if constexpr (std::is_same_v<E, te::Notification>)
                    return "Notification(" + e.text + ")";
                else if constexpr (std::is_same_v<E, te::Progress>)
                    return fmt::format("Progress({},{})", e.state, e.value);
                else
                    return "WorkingDirectory(" + e.path + ")";
            },
            *terminal);
    }
    // The dereference relies on an event that is not a terminal event holding an engine event.
    const auto& emulator = *event.as_emulator();
    if (std::holds_alternative<ev::Wakeup>(emulator)) return "engine:Wakeup";
    if (std::holds_alternative<ev::Exit>(emulator)) return "engine:Exit";
    if (const auto* title = std::get_if<ev::Title>(&emulator)) return "engine:Title(" + title->title + ")";
    if (std::holds_alternative<ev::PtyWrite>(emulator)) return "engine:PtyWrite";
    if (std::holds_alternative<ev::Bell>(emulator)) return "engine:Bell";
    if (std::holds_alternative<ev::ColorRequest>(emulator)) return "engine:ColorRequest";
    // Engine events not named above show only their position in the variant, so reordering its
    // alternatives changes this text.
    return fmt::format("engine:#{}", emulator.index());
}

std::vector<std::string> describe_all(const std::vector<RuntimeEvent>& events) {
    std::vector<std::string> out;
    for (const auto& event : events) out.push_back(describe(event));
    return out;
}

}  // namespace terminal_ui::testing
