/*
 * Runs coroutine tasks one step at a time through the dispatcher: a waker posts a step, the step
 * resumes the frame, and the task is then either parked or finished. Each suspension gets its own
 * generation number, which the waker carries back, so a post with an older number does nothing.
 * When one task awaits another, the outer task's waker is stored in the inner one and fired when
 * that ends. Posted work holds the task and the dispatcher only weakly, so dropping a task needs
 * no search for its pending wakes.
 */
#include "ui_framework/task.hpp"

#include <fmt/format.h>

#include <string_view>

#include "ui_framework/executor.hpp"

namespace ui::detail {

void Waker::wake() const {
    auto dispatcher = dispatcher_.lock();
    if (!dispatcher) return;
    // Only a weak pointer and the generation are captured, so a queued wake doesn't prolong the
    // task's life. Whether it is still wanted is decided when it runs, not here.
    dispatcher->post([task = task_, generation = generation_] {
        if (auto core = task.lock()) core->step(generation);
    });
}

void Waker::abandon(std::string reason) const {
    auto dispatcher = dispatcher_.lock();
    if (!dispatcher) return;
    dispatcher->post([task = task_, generation = generation_, reason = std::move(reason)]() mutable {
        if (auto core = task.lock()) core->abandon_wait(generation, std::move(reason));
    });
}

TaskCore::~TaskCore() {
    // The frame goes before the callable, because the coroutine body may still refer to the
    // callable's captures while its locals are destroyed.
    destroy_frame();
    keep_alive_.reset();
    if (executor_) executor_->unregister_task(this);
}

void TaskCore::bind(ForegroundExecutor& executor, std::source_location where) {
    if (spawned_) fatal("a ui::Task was spawned twice");
    if (!executor.dispatcher().on_ui_thread()) fatal("a ui::Task was spawned from a thread other than the UI thread");
    spawned_ = true;
    where_ = where;
    located_ = true;
    // `spawned_` stays true and `executor_` null, so a second spawn still aborts and `detach()`
    // has nothing to hand over.
    if (executor.shut_down_) return;  // the application is going away: the task never runs
    executor_ = &executor;
    executor.register_task(this);
    state_ = State::Scheduled;
    // Must be set before `make_waker()`, which copies it: the first step is posted with generation
    // 1 and `step()` compares the two.
    generation_ = 1;
    make_waker().wake();
}

ForegroundExecutor& TaskCore::executor() const {
    if (!executor_) fatal("a ui::Task awaited something outside of an executor");
    return *executor_;
}

Waker TaskCore::make_waker() {
    Waker waker;
    if (!executor_) return waker;
    waker.task_ = weak_from_this();
    waker.generation_ = generation_;
    waker.dispatcher_ = executor_->shared_dispatcher();
    return waker;
}

Waker TaskCore::suspend(std::string awaiting, WaitKind kind) {
    if (state_ != State::Running) fatal("a ui::Task suspended while it was not running");
    // Raised before the waker is made. After the first step (generation 1) suspends, the new waker
    // holds 2, and a repeated wake with 1 is ignored. The state stays Running until `step()` gets
    // control back.
    ++generation_;
    awaiting_ = std::move(awaiting);
    cross_thread_wait_ = kind == WaitKind::CrossThread;
    return make_waker();
}

void TaskCore::await_task(TaskCore& inner) {
    if (inner.continuation_) fatal("a ui::Task is awaited by two tasks at once");
    if (!inner.spawned_) {
        // An unstarted inner task takes over this task's executor and spawn site. One spawned
        // earlier keeps its own.
        inner.bind(executor(), where_);
        inner.started_by_await_ = true;
    }
    inner.continuation_ = suspend("another task (" + inner.location() + ")", WaitKind::Local);
}

void TaskCore::detach(std::shared_ptr<TaskCore> self) {
    if (state_ == State::Done) return;
    if (!spawned_) fatal("detach() of a ui::Task that was never spawned: it would never run");
    if (executor_) executor_->keep_detached(std::move(self));
}

std::string TaskCore::location() const {
    if (!located_) return "unknown spawn site";
    std::string_view file = where_.file_name();
    if (auto slash = file.rfind('/'); slash != std::string_view::npos) file.remove_prefix(slash + 1);
    return fmt::format("{}:{}", file, where_.line());
}

std::string TaskCore::description() const {
    std::string what;
    switch (state_) {
        case State::Unbound:
            what = "not started";
            break;
        case State::Scheduled:
            what = "scheduled to start";
            break;
        case State::Running:
            what = "running";
            break;
        case State::Suspended:
            what = "awaiting " + awaiting_;
            break;
        case State::Done:
            what = "done";
            break;
    }
    if (started_by_await_) return fmt::format("task awaited by the task spawned at {}: {}", location(), what);
    return fmt::format("task spawned at {}: {}", location(), what);
}

void TaskCore::fail_with_exception() const {
    std::string what = "an exception that is not a std::exception";
    try {
        // Rethrows the exception being handled to find its type, so this may only be called while
        // one is active, as it is from `unhandled_exception()`.
        throw;
    } catch (const std::exception& error) {
        what = error.what();
    } catch (...) {
    }
    fatal(fmt::format("exception escaped the ui::Task spawned at {}: {}", location(), what));
}

void TaskCore::step(std::uint64_t generation) {
    if (generation != generation_ || !executor_) return;
    if (state_ != State::Scheduled && state_ != State::Suspended) return;
    state_ = State::Running;
    cross_thread_wait_ = false;
    awaiting_.clear();
    executor_->run_step(frame_);
    if (!frame_) return;  // cancelled by an application shutdown during the step
    if (frame_.done()) {
        // Done is set before the frame is destroyed, so destructors running in it see a finished
        // task. The result lives in the TaskState, not the frame, and is still there when the
        // awaiting task resumes.
        state_ = State::Done;
        destroy_frame();
        keep_alive_.reset();
        std::exchange(continuation_, Waker{}).wake();
        if (executor_) executor_->finished(this);
    } else {
        state_ = State::Suspended;
    }
}

void TaskCore::abandon_wait(std::uint64_t generation, std::string reason) {
    if (generation != generation_ || state_ != State::Suspended) return;
    // The task stays Suspended under the same generation. It no longer counts as a cross-thread
    // wait, and its description shows the reason in place of what it awaited.
    cross_thread_wait_ = false;
    awaiting_ = std::move(reason);
}

void TaskCore::destroy_frame() {
    // `frame_` is cleared before the destroy call, so code run by the frame's destructors finds no
    // frame to destroy twice.
    if (auto frame = std::exchange(frame_, nullptr)) frame.destroy();
}

}  // namespace ui::detail
