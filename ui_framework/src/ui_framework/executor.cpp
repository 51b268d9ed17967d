#include "ui_framework/executor.hpp"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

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

struct BackgroundExecutor::Pool {
    std::mutex mutex;  // guards jobs and stopping
    std::condition_variable available;
    std::deque<std::move_only_function<void()>> jobs;
    bool stopping = false;
    std::vector<std::thread> threads;

    void work() {
        while (true) {
            std::move_only_function<void()> job;
            {
                std::unique_lock lock(mutex);
                available.wait(lock, [this] { return stopping || !jobs.empty(); });
                if (stopping) return;
                job = std::move(jobs.front());
                jobs.pop_front();
            }
            job();
        }
    }
};

BackgroundExecutor::BackgroundExecutor(std::size_t threads) : pool_(std::make_unique<Pool>()) {
    if (threads == 0) threads = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 2, 8);
    pool_->threads.reserve(threads);
    for (std::size_t i = 0; i < threads; ++i) pool_->threads.emplace_back([pool = pool_.get()] { pool->work(); });
}

BackgroundExecutor::~BackgroundExecutor() { shutdown(); }

void BackgroundExecutor::post(std::move_only_function<void()> job) {
    {
        std::lock_guard lock(pool_->mutex);
        if (pool_->stopping) return;
        pool_->jobs.push_back(std::move(job));
    }
    pool_->available.notify_one();
}

void BackgroundExecutor::shutdown() {
    std::deque<std::move_only_function<void()>> dropped;
    {
        std::lock_guard lock(pool_->mutex);
        if (pool_->stopping && pool_->threads.empty()) return;
        pool_->stopping = true;
        dropped.swap(pool_->jobs);
    }
    pool_->available.notify_all();
    dropped.clear();
    for (auto& thread : pool_->threads) {
        if (thread.get_id() == std::this_thread::get_id()) {
            thread.detach();  // a job shutting its own pool down cannot join itself
        } else if (thread.joinable()) {
            thread.join();
        }
    }
    pool_->threads.clear();
}

}  // namespace ui
