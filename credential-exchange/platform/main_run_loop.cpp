#include "platform/main_run_loop.h"

#include <utility>

namespace exchange_platform {

MainRunLoop& MainRunLoop::shared() {
    // Never destroyed: tasks may still be queued while the process exits.
    static MainRunLoop* loop = new MainRunLoop;
    return *loop;
}

MainRunLoop::PreparedTask MainRunLoop::prepare(std::function<void()> task) {
    PreparedTask prepared;
    prepared.node_.push_back(std::move(task));
    return prepared;
}

void MainRunLoop::post(std::function<void()> task) { post(prepare(std::move(task))); }

void MainRunLoop::post(PreparedTask task) noexcept {
    {
        std::lock_guard lock(mutex_);
        tasks_.splice(tasks_.end(), task.node_);
    }
    posted_.notify_all();
}

std::function<void()> MainRunLoop::takeTask() {
    std::lock_guard lock(mutex_);
    if (tasks_.empty()) return {};
    std::function<void()> task = std::move(tasks_.front());
    tasks_.pop_front();
    return task;
}

bool MainRunLoop::runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::function<void()> task = takeTask()) {
            task();
            continue;
        }
        std::unique_lock lock(mutex_);
        if (!posted_.wait_until(lock, deadline, [this] { return !tasks_.empty(); })) return done();
    }
    return true;
}

void MainRunLoop::runUntilIdle() {
    while (std::function<void()> task = takeTask()) task();
}

}  // namespace exchange_platform
