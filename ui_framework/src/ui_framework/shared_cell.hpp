#pragma once
// A value shared by several single-threaded owners (an overlay's handle, its anchor's element state, the dismiss
// subscription of an opening) that checks its borrows at run time: any number of readers or one writer at a time.
// Copies share the value. A conflicting borrow is a programming error of the caller (a content view that opens,
// closes or queries its own overlay while that overlay lays it out, a builder changing the handle that is opening
// it) and stops the program with a message naming the cell: its given name, else its type.
//
//     SharedCell<int> cell(1);
//     { auto r = cell.borrow(); use(*r); }
//     { auto w = cell.borrow_mut(); *w = 2; }
//
// UI thread only.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "ui_framework/type_key.hpp"

namespace ui {

// The name a cell's misuse is reported under.
struct CellName {
    std::string_view text;
};

template <typename T>
class SharedCell {
    struct Box {
        template <typename... A>
        explicit Box(A&&... args) : value(std::forward<A>(args)...) {}
        T value;
        std::size_t readers = 0;
        bool writer = false;
        std::string_view name;
    };

public:
    // A read borrow: released when it goes.
    class Ref {
    public:
        explicit Ref(Box& box) : box_(box) { ++box_.readers; }
        Ref(const Ref&) = delete;
        Ref& operator=(const Ref&) = delete;
        ~Ref() { --box_.readers; }
        const T& operator*() const { return box_.value; }
        const T* operator->() const { return &box_.value; }

    private:
        Box& box_;
    };
    // The exclusive borrow: released when it goes.
    class RefMut {
    public:
        explicit RefMut(Box& box) : box_(box) { box_.writer = true; }
        RefMut(const RefMut&) = delete;
        RefMut& operator=(const RefMut&) = delete;
        ~RefMut() { box_.writer = false; }
        T& operator*() const { return box_.value; }
        T* operator->() const { return &box_.value; }

    private:
        Box& box_;
    };

    SharedCell() : box_(std::make_shared<Box>()) {}
    explicit SharedCell(T value) : box_(std::make_shared<Box>(std::move(value))) {}
    explicit SharedCell(CellName name) : box_(std::make_shared<Box>()) { box_->name = name.text; }

    // Refused while the cell is borrowed exclusively.
    Ref borrow() const {
        if (box_->writer) {
            misuse(" read while it is being changed", ": already borrowed exclusively");
        }
        return Ref(*box_);
    }
    // Refused while the cell is borrowed at all.
    RefMut borrow_mut() const {
        if (box_->writer || box_->readers > 0) {
            misuse(" changed while it is in use", ": already borrowed");
        }
        return RefMut(*box_);
    }

private:
    [[noreturn]] void misuse(std::string_view named, std::string_view unnamed) const {
        if (!box_->name.empty()) {
            detail::fatal(std::string(box_->name) + std::string(named));
        }
        detail::fatal(std::string("SharedCell<") + std::string(detail::type_name<T>()) + ">" + std::string(unnamed));
    }

    std::shared_ptr<Box> box_;
};

}  // namespace ui
