#pragma once
// A value shared by several single-threaded owners (a popover's handle, its anchor's element state, the dismiss
// subscription of an opening) that checks its borrows at run time: any number of readers or one writer at a time.
// A conflicting borrow is a programming error and stops the program, naming the cell: a content view that opens,
// closes or queries its own popover while that popover lays it out does this. Copies share the value. UI thread
// only.

#include <memory>
#include <string_view>
#include <utility>

#include "ui_framework/type_key.hpp"

namespace ui_primitives::popover {

template <typename T>
class SharedCell {
    struct Inner {
        T value{};
        int readers = 0;
        bool writing = false;
        std::string_view name;
    };

public:
    class Read {
    public:
        explicit Read(std::shared_ptr<Inner> inner) : inner_(std::move(inner)) { ++inner_->readers; }
        Read(const Read&) = delete;
        Read& operator=(const Read&) = delete;
        ~Read() { --inner_->readers; }
        const T& operator*() const { return inner_->value; }
        const T* operator->() const { return &inner_->value; }

    private:
        std::shared_ptr<Inner> inner_;
    };

    class Write {
    public:
        explicit Write(std::shared_ptr<Inner> inner) : inner_(std::move(inner)) { inner_->writing = true; }
        Write(const Write&) = delete;
        Write& operator=(const Write&) = delete;
        ~Write() { inner_->writing = false; }
        T& operator*() const { return inner_->value; }
        T* operator->() const { return &inner_->value; }

    private:
        std::shared_ptr<Inner> inner_;
    };

    explicit SharedCell(std::string_view name) : inner_(std::make_shared<Inner>()) { inner_->name = name; }

    // Shared access; refused while someone writes.
    Read read() const {
        if (inner_->writing) {
            ui::detail::fatal(std::string(inner_->name) + " read while it is being changed");
        }
        return Read(inner_);
    }
    // Exclusive access; refused while anyone reads or writes.
    Write write() const {
        if (inner_->writing || inner_->readers > 0) {
            ui::detail::fatal(std::string(inner_->name) + " changed while it is in use");
        }
        return Write(inner_);
    }

    friend bool operator==(const SharedCell& a, const SharedCell& b) { return a.inner_ == b.inner_; }

private:
    std::shared_ptr<Inner> inner_;
};

}  // namespace ui_primitives::popover
