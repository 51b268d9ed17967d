#include "ui_framework/executor.hpp"

#include <algorithm>

#include "ui_framework/app.hpp"

namespace ui {

ForegroundExecutor::ForegroundExecutor(App& app, std::shared_ptr<Dispatcher> dispatcher)
    : app_(app), dispatcher_(std::move(dispatcher)) {}

ForegroundExecutor::~ForegroundExecutor() { shutdown(); }

std::vector<std::string> ForegroundExecutor::pending_tasks() const {
    std::vector<std::string> lines;
    for (const auto* task : live_) {
        if (!task->is_done()) lines.push_back(task->description());
    }
    std::sort(lines.begin(), lines.end());
    return lines;
}

std::size_t ForegroundExecutor::cross_thread_waits() const {
    return static_cast<std::size_t>(
        std::count_if(live_.begin(), live_.end(), [](const auto* task) { return task->waits_cross_thread(); }));
}

void ForegroundExecutor::shutdown() {
    if (shut_down_) return;
    shut_down_ = true;
    auto detached = std::move(detached_);
    detached_.clear();
    detached.clear();  // destroys the frames of detached tasks
    while (!live_.empty()) {
        auto* task = *live_.begin();
        live_.erase(live_.begin());
        task->executor_ = nullptr;
        task->destroy_frame();
        task->keep_alive_.reset();
    }
}

void ForegroundExecutor::register_task(detail::TaskCore* task) { live_.insert(task); }

void ForegroundExecutor::unregister_task(detail::TaskCore* task) { live_.erase(task); }

void ForegroundExecutor::keep_detached(std::shared_ptr<detail::TaskCore> task) {
    if (shut_down_) return;
    auto* key = task.get();
    detached_.emplace(key, std::move(task));
}

void ForegroundExecutor::finished(detail::TaskCore* task) {
    auto found = detached_.find(task);
    if (found == detached_.end()) return;
    auto keep = std::move(found->second);
    detached_.erase(found);
}

void ForegroundExecutor::run_step(std::coroutine_handle<> frame) {
    app_.begin_update();
    frame.resume();
    app_.end_update();
}

BackgroundExecutor::BackgroundExecutor(std::size_t threads) {
    if (threads == 0) threads = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 2, 8);
    threads_.reserve(threads);
    for (std::size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
}

BackgroundExecutor::~BackgroundExecutor() { shutdown(); }

void BackgroundExecutor::post(std::move_only_function<void()> job) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return;
        jobs_.push_back(std::move(job));
    }
    available_.notify_one();
}

void BackgroundExecutor::shutdown() {
    std::deque<std::move_only_function<void()>> dropped;
    {
        std::lock_guard lock(mutex_);
        if (stopping_ && threads_.empty()) return;
        stopping_ = true;
        dropped.swap(jobs_);
    }
    available_.notify_all();
    dropped.clear();
    for (auto& thread : threads_) {
        if (thread.get_id() == std::this_thread::get_id()) {
            thread.detach();  // a job shutting its own pool down cannot join itself
        } else if (thread.joinable()) {
            thread.join();
        }
    }
    threads_.clear();
}

void BackgroundExecutor::work() {
    while (true) {
        std::move_only_function<void()> job;
        {
            std::unique_lock lock(mutex_);
            available_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            if (stopping_) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        job();
    }
}

}  // namespace ui
