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

// Threads start as jobs come, up to the limit, rather than all at once: a program that posts nothing (or little)
// early pays neither for creating them at start nor for joining them at exit, and a process with fewer threads makes
// every change to its address space cheaper (the kernel must stop each thread's processor to flush it).
struct BackgroundExecutor::Pool {
    std::mutex mutex;  // guards everything below
    std::condition_variable available;
    std::deque<std::move_only_function<void()>> jobs;
    bool stopping = false;
    std::size_t limit = 0;
    std::size_t idle = 0;  // threads waiting for a job; each takes one of the queued jobs when it wakes
    std::vector<std::thread> threads;

    void work() {
        while (true) {
            std::move_only_function<void()> job;
            {
                std::unique_lock lock(mutex);
                ++idle;
                available.wait(lock, [this] { return stopping || !jobs.empty(); });
                --idle;
                if (stopping) return;
                job = std::move(jobs.front());
                jobs.pop_front();
            }
            job();
        }
    }
};

BackgroundExecutor::BackgroundExecutor(std::size_t threads) : pool_(std::make_unique<Pool>()) {
    pool_->limit = threads != 0 ? threads : std::clamp<std::size_t>(std::thread::hardware_concurrency(), 2, 8);
}

BackgroundExecutor::~BackgroundExecutor() { shutdown(); }

void BackgroundExecutor::post(std::move_only_function<void()> job) {
    {
        std::lock_guard lock(pool_->mutex);
        if (pool_->stopping) return;
        pool_->jobs.push_back(std::move(job));
        // A job no waiting thread will take gets a thread of its own while the pool is below its limit; beyond it,
        // jobs wait for a running one to finish.
        if (pool_->idle < pool_->jobs.size() && pool_->threads.size() < pool_->limit) {
            pool_->threads.emplace_back([pool = pool_.get()] { pool->work(); });
            return;
        }
    }
    pool_->available.notify_one();
}

std::size_t BackgroundExecutor::thread_count() const {
    std::lock_guard lock(pool_->mutex);
    return pool_->threads.size();
}

void BackgroundExecutor::shutdown() {
    std::deque<std::move_only_function<void()>> dropped;
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(pool_->mutex);
        pool_->stopping = true;
        dropped.swap(pool_->jobs);
        threads.swap(pool_->threads);
    }
    pool_->available.notify_all();
    dropped.clear();
    for (auto& thread : threads) {
        if (thread.get_id() == std::this_thread::get_id()) {
            thread.detach();  // a job shutting its own pool down cannot join itself
        } else if (thread.joinable()) {
            thread.join();
        }
    }
}

}  // namespace ui
