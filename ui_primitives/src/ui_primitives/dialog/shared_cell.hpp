#pragma once
// A shared, reference-counted, single-threaded cell that checks its borrows at run time: many readers or one
// writer at a time. Copies share the value. A conflicting borrow is a programming error of the caller (a content
// builder changing the handle that is opening it, say) and stops the program with a message naming the cell.
//
//     SharedCell<int> cell(1);
//     { auto r = cell.borrow(); use(*r); }
//     { auto w = cell.borrow_mut(); *w = 2; }
//
// UI thread only.

#include <cstddef>
#include <memory>
#include <string>
#include <utility>

#include "ui_framework/type_key.hpp"

namespace ui_primitives::dialog {

template <typename T>
class SharedCell {
    struct Box {
        template <typename... A>
        explicit Box(A&&... args) : value(std::forward<A>(args)...) {}
        T value;
        std::size_t readers = 0;
        bool writer = false;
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

    // Refused while the cell is borrowed exclusively.
    Ref borrow() const {
        if (box_->writer) {
            ui::detail::fatal(std::string("SharedCell<") + std::string(ui::detail::type_name<T>()) +
                              ">: already borrowed exclusively");
        }
        return Ref(*box_);
    }
    // Refused while the cell is borrowed at all.
    RefMut borrow_mut() const {
        if (box_->writer || box_->readers > 0) {
            ui::detail::fatal(std::string("SharedCell<") + std::string(ui::detail::type_name<T>()) +
                              ">: already borrowed");
        }
        return RefMut(*box_);
    }
    // Both share one value.
    bool same_cell(const SharedCell& other) const { return box_ == other.box_; }

private:
    std::shared_ptr<Box> box_;
};

}  // namespace ui_primitives::dialog
