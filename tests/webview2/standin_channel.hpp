// The test's end of the WebView2 stand-in's channel (tests/webview2/standin/standin.cpp): two named
// pipes, one for what the stand-in records, one for the commands that drive it. The program gets
// their name in LUMIVEX_STANDIN_PIPE.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/windows/wide_text.hpp"

namespace lumivex::test {

// Two threads share mu_ and cv_: the reader fills records_ from the records pipe, and the
// commander sets commands_connected_ once the program opens the commands pipe. send, wait and the
// other readers take mu_ and wait on cv_ for those changes.
class StandInChannel {
public:
    using Json = nlohmann::json;

    StandInChannel() {
        // Counts channels across the process so that several channels in one test process get
        // distinct pipe names, e.g. the second channel in process 4120 is
        // "…-lumivex-standin-4120-2".
        static int count = 0;
        name_ = "\\\\.\\pipe\\lumivex-standin-" + std::to_string(GetCurrentProcessId()) + "-" +
                std::to_string(++count);
        // One instance only, inbound, with a 1 MiB input buffer; the commands pipe below mirrors
        // it outbound with a 1 MiB output buffer.
        records_pipe_ = CreateNamedPipeW(platform::to_wide(name_).c_str(), PIPE_ACCESS_INBOUND,
                                         PIPE_TYPE_BYTE | PIPE_WAIT, 1, 0, 1 << 20, 0, nullptr);
        commands_pipe_ =
            CreateNamedPipeW(platform::to_wide(name_ + "-commands").c_str(), PIPE_ACCESS_OUTBOUND,
                             PIPE_TYPE_BYTE | PIPE_WAIT, 1, 1 << 20, 0, 0, nullptr);
        // Both threads start only after both handles exist, since each blocks in ConnectNamedPipe
        // on a handle made above.
        reader_ = std::thread([this] { read_loop(); });
        commander_ = std::thread([this] {
            const bool ok =
                ConnectNamedPipe(commands_pipe_, nullptr) || GetLastError() == ERROR_PIPE_CONNECTED;
            std::lock_guard lock(mu_);
            commands_connected_ = ok;
            cv_.notify_all();
        });
    }

    // Order matters: opening both pipes ends any pending ConnectNamedPipe, so commander_ can be
    // joined. CancelIoEx and DisconnectNamedPipe then end a blocked ReadFile, so reader_ returns.
    // The handles are closed only after both threads stop using them.
    ~StandInChannel() {
        // A program that never connected: connect to ourselves so that the waits end.
        for (const auto& [n, access] : {std::pair<std::string, DWORD>{name_, GENERIC_WRITE},
                                        std::pair<std::string, DWORD>{name_ + "-commands", GENERIC_READ}}) {
            HANDLE h =
                CreateFileW(platform::to_wide(n).c_str(), access, 0, nullptr, OPEN_EXISTING, 0, nullptr);
            if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
        }
        commander_.join();
        CancelIoEx(records_pipe_, nullptr);
        DisconnectNamedPipe(records_pipe_);
        reader_.join();
        CloseHandle(records_pipe_);
        CloseHandle(commands_pipe_);
    }

    std::string env_entry() const { return "LUMIVEX_STANDIN_PIPE=" + name_; }

    void send(const Json& command) {
        std::unique_lock lock(mu_);
        // Waits up to 30 s for the commands pipe. On time-out it records a test failure and drops
        // the command unsent.
        if (!cv_.wait_for(lock, std::chrono::seconds(30), [&] { return commands_connected_; })) {
            ADD_FAILURE() << "the stand-in never connected";
            return;
        }
        // Commands are newline-delimited JSON, one line each.
        const std::string line = command.dump() + "\n";
        DWORD written = 0;
        WriteFile(commands_pipe_, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    }

    // The first record (counting from `from`) that matches, waited for; null after the time-out.
    Json wait(const std::function<bool(const Json&)>& match, std::size_t from = 0,
              std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
        std::unique_lock lock(mu_);
        Json found;
        // The predicate runs again on each notify and rescans from `from`, so a record added
        // earlier still matches. After a time-out, found stays a null Json.
        cv_.wait_for(lock, timeout, [&] {
            for (std::size_t i = from; i < records_.size(); ++i) {
                if (match(records_[i])) {
                    found = records_[i];
                    return true;
                }
            }
            return false;
        });
        return found;
    }
    // The first record of that kind (and view, when given) from `from` on.
    Json wait_did(const std::string& did, int view = 0, std::size_t from = 0,
                  std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
        return wait(
            [&](const Json& r) {
                // A view of 0 accepts any view. A record without "did" compares as "" and never
                // matches a non-empty kind.
                return r.value("did", "") == did && (view == 0 || r.value("view", 0) == view);
            },
            from, timeout);
    }
    std::vector<Json> records() {
        std::lock_guard lock(mu_);
        return records_;
    }
    std::size_t count() {
        std::lock_guard lock(mu_);
        return records_.size();
    }

private:
    void read_loop() {
        // If the connect fails, no record ever arrives, and every wait ends by time-out.
        if (!ConnectNamedPipe(records_pipe_, nullptr) && GetLastError() != ERROR_PIPE_CONNECTED) return;
        std::string buffer;
        char chunk[65536];
        DWORD got = 0;
        // Ends when the writer closes, the read is cancelled, or zero bytes arrive.
        while (ReadFile(records_pipe_, chunk, sizeof chunk, &got, nullptr) && got > 0) {
            buffer.append(chunk, got);
            std::lock_guard lock(mu_);
            // A partial line stays in buffer until a later chunk completes it: after
            // "{\"a\":1}\n{\"b\"" only the first record is stored and "{\"b\"" waits.
            for (std::size_t nl; (nl = buffer.find('\n')) != std::string::npos;) {
                // Parsing without exceptions: a malformed line yields a discarded value, which is
                // not an object and is dropped.
                Json record = Json::parse(buffer.substr(0, nl), nullptr, false);
                buffer.erase(0, nl + 1);
                if (record.is_object()) records_.push_back(std::move(record));
            }
            // One notify per chunk wakes every waiter to rescan.
            cv_.notify_all();
        }
    }

    std::string name_;
    HANDLE records_pipe_;
    HANDLE commands_pipe_;
    std::thread reader_;
    std::thread commander_;
    std::mutex mu_;
    std::condition_variable cv_;
    std::vector<Json> records_;
    bool commands_connected_ = false;
};

}  // namespace lumivex::test
