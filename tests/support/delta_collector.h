#pragma once

// Test helper: takes the place of the sidecar's standard output and collects
// the DeltaEvent texts written to it. Header only, for the test programs that
// link the host layer and gtest.

#include "host/frame_codec.h"
#include "host/json_values.h"
#include "host/message_channel.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

// Takes the place of standard output and collects the DeltaEvent texts written to it.
class DeltaCollector {
public:
    DeltaCollector() {
        int fds[2];
        EXPECT_EQ(pipe(fds), 0);
        readEnd_ = fds[0];
        writeEnd_ = fds[1];
        setMessageOutputForTesting(writeEnd_);
        reader_ = std::thread([this] { readFrames(); });
    }
    ~DeltaCollector() {
        finish();
        close(readEnd_);
    }

    // Every DeltaEvent text written so far, once all of them were read.
    std::vector<std::string> finish() {
        if (reader_.joinable()) {
            setMessageOutputForTesting(STDOUT_FILENO);
            close(writeEnd_);
            reader_.join();
        }
        return texts_;
    }
    // Waits until at least count DeltaEvents arrived; false when none came in time.
    bool waitFor(std::size_t count, std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        return arrived_.wait_for(lock, timeout, [&] { return texts_.size() >= count; });
    }

private:
    void readFrames() {
        std::string buffer;
        char chunk[4096];
        for (ssize_t n; (n = read(readEnd_, chunk, sizeof chunk)) > 0;) {
            buffer.append(chunk, n);
            while (buffer.size() >= kFrameLengthSize) {
                const uint32_t length = decodeFrameLength(buffer.data());
                if (buffer.size() < kFrameLengthSize + length) break;
                Json event = Json::parse(buffer.substr(kFrameLengthSize, length));
                buffer.erase(0, kFrameLengthSize + length);
                std::lock_guard lock(mutex_);
                EXPECT_EQ(event["event"], "delta");
                EXPECT_EQ(event.size(), 2u);
                texts_.push_back(event["text"]);
                arrived_.notify_all();
            }
        }
    }

    int readEnd_, writeEnd_;
    std::thread reader_;
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<std::string> texts_;
};
