#pragma once
// A terminal under test: the engine, its processor and a listener that records every event.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "terminal_engine/processor.hpp"
#include "terminal_engine/term.hpp"

namespace terminal_engine::testing {

struct Recorder final : EventListener {
    explicit Recorder(std::shared_ptr<std::vector<Event>> sink) : sink(std::move(sink)) {}
    void send_event(Event event) override { sink->push_back(std::move(event)); }
    std::shared_ptr<std::vector<Event>> sink;
};

std::string to_utf8(std::u32string_view s);

// Text of one grid line: characters (with attached zero-width ones), wide spacers skipped, trailing blanks cut.
std::string line_text(const Grid& grid, std::int32_t line);

struct TestTerm {
    explicit TestTerm(std::size_t columns, std::size_t lines, Config config = {},
                      std::function<Processor::Clock::time_point()> now = {}, std::size_t string_cap = 1 << 20);

    void feed(std::string_view bytes) { processor.advance(term, bytes); }
    // Screen lines, trailing blanks cut.
    std::vector<std::string> screen() const;
    std::string line(std::int32_t n) const { return line_text(term.grid(), n); }
    Point cursor() const { return term.grid().cursor.point; }
    // Everything the engine asked to write back to the program, in order.
    std::string replies() const;
    template <class T>
    std::vector<T> events_of() const {
        std::vector<T> out;
        for (const auto& e : *events)
            if (const T* t = std::get_if<T>(&e)) out.push_back(*t);
        return out;
    }

    std::shared_ptr<std::vector<Event>> events = std::make_shared<std::vector<Event>>();
    Term term;
    Processor processor;
};

}  // namespace terminal_engine::testing
