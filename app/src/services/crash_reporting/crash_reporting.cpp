/*
 * Leaves a text report behind when the process receives a fatal signal or reaches std::terminate.
 * init finds the logs directory and passes it to init_with_directory, which fills the static
 * `prepared` buffers and then installs both handlers. At crash time on_fatal_signal and
 * on_terminate hand a description to write_report, which takes the directory and header from those
 * buffers. The handlers share the `reporting` flag, so one process starts at most one report, and
 * each ends by restoring the default action and dying of the signal.
 */
#include "quorvane/services/crash_reporting/crash_reporting.hpp"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <system_error>

#include "quorvane/services/logs/logs.hpp"
#include "quorvane_core/lib/log.hpp"

namespace quorvane::services::crash_reporting {
namespace {

constexpr std::array<int, 5> kFatalSignals = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

// Everything the handler reads, prepared before any crash: fixed buffers, no allocation at crash time.
struct Prepared {
    // The size counts the terminator, so the longest directory accepted is 4095 bytes.
    char directory[4096] = {};
    char header[1024] = {};  // "release: ...\n" and "environment: ...\n"
    // Set last, once both buffers are filled; while it is false write_report returns without
    // creating a file.
    bool ready = false;
};
Prepared prepared;
std::atomic<bool> reporting{false};  // the first crash writes; a crash inside the handler does not recurse
// Static because the kernel keeps using this memory for as long as it is registered through
// sigaltstack.
std::array<char, 64 * 1024> alternate_stack;

// write may accept only part of the text, so the loop goes on from the first unwritten byte. A
// zero or failed write ends it, leaving a shortened report rather than an endless loop.
void put(int fd, const char* text) {
    std::size_t length = std::strlen(text);
    while (length > 0) {
        const ssize_t written = ::write(fd, text, length);
        if (written <= 0) return;
        text += written;
        length -= static_cast<std::size_t>(written);
    }
}

// Decimal digits of `value` into `out` (at least 21 bytes).
void to_decimal(unsigned long long value, char* out) {
    // The largest 64-bit value has 20 digits. They come out lowest first, so 305 is stored as 5,
    // 0, 3 and then reversed; the do-while makes 0 come out as "0" instead of an empty string.
    char digits[21];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0);
    for (int i = 0; i < n; ++i) out[i] = digits[n - 1 - i];
    out[n] = '\0';
}

const char* signal_name(int signal) {
    switch (signal) {
        case SIGSEGV:
            return "SIGSEGV";
        case SIGBUS:
            return "SIGBUS";
        case SIGILL:
            return "SIGILL";
        case SIGFPE:
            return "SIGFPE";
        case SIGABRT:
            return "SIGABRT";
        default:
            return "signal";
    }
}

// Writes one report; `what` says what happened ("signal 11 (SIGSEGV)", "std::terminate: ..."). Async-signal-safe.
void write_report(const char* what, const char* detail) {
    if (!prepared.ready) return;
    // Large enough for the longest name: 4095 bytes of directory, 7 for "/crash-", 20 for the
    // time, 1 for the dash, 20 for the pid, 4 for ".txt" and the terminator make 4148.
    char path[4200];
    char number[24];
    // strncat appends at the existing terminator, so the buffer must start as an empty string. Its
    // limit leaves out the terminator it adds, hence the -1 in each call.
    path[0] = '\0';
    std::strncat(path, prepared.directory, sizeof(path) - 1);
    std::strncat(path, "/crash-", sizeof(path) - std::strlen(path) - 1);
    to_decimal(static_cast<unsigned long long>(std::time(nullptr)), number);
    std::strncat(path, number, sizeof(path) - std::strlen(path) - 1);
    std::strncat(path, "-", sizeof(path) - std::strlen(path) - 1);
    to_decimal(static_cast<unsigned long long>(::getpid()), number);
    std::strncat(path, number, sizeof(path) - std::strlen(path) - 1);
    std::strncat(path, ".txt", sizeof(path) - std::strlen(path) - 1);
    // Mode 0600 lets only the owner read the report, and O_TRUNC replaces a file of the same name.
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return;
    put(fd, prepared.header);
    put(fd, "crash: ");
    put(fd, what);
    // A signal passes no detail and gives "crash: signal 11 (SIGSEGV)"; on_terminate gives "crash:
    // std::terminate: " and the exception's message.
    if (detail != nullptr && *detail != '\0') {
        put(fd, ": ");
        put(fd, detail);
    }
    put(fd, "\nbacktrace:\n");
    // Deeper stacks are cut at 64 frames. The symbols go straight to the descriptor because
    // backtrace_symbols would allocate its result with malloc, which may be what crashed.
    void* frames[64];
    const int count = ::backtrace(frames, 64);
    ::backtrace_symbols_fd(frames, count, fd);
    ::close(fd);
}

void on_fatal_signal(int signal) {
    // exchange returns the old value, so just the first crash gets false and writes; a later one
    // goes directly to the default action.
    if (!reporting.exchange(true)) {
        char what[64] = "signal ";
        char number[24];
        to_decimal(static_cast<unsigned long long>(signal), number);
        std::strncat(what, number, sizeof(what) - std::strlen(what) - 1);
        std::strncat(what, " (", sizeof(what) - std::strlen(what) - 1);
        std::strncat(what, signal_name(signal), sizeof(what) - std::strlen(what) - 1);
        std::strncat(what, ")", sizeof(what) - std::strlen(what) - 1);
        write_report(what, nullptr);
    }
    // Die of the signal as without the handler, so the exit status and any core dump stay what they were.
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

// Runs as an ordinary call, not inside a signal handler, which is why it can use std::string and
// rethrow the exception to learn its type and message.
void on_terminate() {
    if (!reporting.exchange(true)) {
        const char* detail = "no active exception";
        // Declared outside the try block because `detail` points into it until write_report is
        // done.
        std::string message;
        // Null when terminate was reached without an exception, for example by destroying a
        // joinable std::thread.
        if (std::exception_ptr current = std::current_exception()) {
            try {
                std::rethrow_exception(current);
            } catch (const std::exception& error) {
                message = error.what();
                detail = message.c_str();
            } catch (...) {
                detail = "an exception of unknown type";
            }
        }
        write_report("std::terminate", detail);
    }
    ::signal(SIGABRT, SIG_DFL);
    // abort raises SIGABRT; with the default action restored first, on_fatal_signal is not entered
    // again.
    std::abort();
}

}  // namespace

const std::string& release_name() {
    static const std::string name = std::string("quorvane@") + QUORVANE_VERSION;
    return name;
}

void init_with_directory(const std::filesystem::path& directory) {
    // With an error code create_directories does not throw; a failure turns reports off but the
    // handlers are still installed.
    std::error_code error;
    std::filesystem::create_directories(directory, error);
    const std::string text = directory.string();
    std::string header = "release: " + release_name() + "\n";
    if (const char* environment = std::getenv(kEnvironmentVariable); environment != nullptr && *environment != '\0') {
        header += std::string("environment: ") + environment + "\n";
    }
    // The strict comparisons leave room for the terminator copied below. Text that is too long is
    // refused rather than cut, since a cut path would name another directory.
    const bool fits = !error && text.size() < sizeof(prepared.directory) && header.size() < sizeof(prepared.header);
    if (fits) {
        std::memcpy(prepared.directory, text.c_str(), text.size() + 1);
        std::memcpy(prepared.header, header.c_str(), header.size() + 1);
        prepared.ready = true;
    }

    // backtrace() loads its unwinder on first use, which is not safe inside a signal handler: load it now.
    void* warm[1];
    (void)::backtrace(warm, 1);

    stack_t stack{};
    stack.ss_sp = alternate_stack.data();
    stack.ss_size = alternate_stack.size();
    ::sigaltstack(&stack, nullptr);  // a stack overflow still gets its report
    struct sigaction action {};
    action.sa_handler = on_fatal_signal;
    // SA_ONSTACK moves the handler to `alternate_stack`, as an overflowed stack has no room for
    // it. SA_RESETHAND restores the default action on entry, so the same fault inside the handler
    // ends the process.
    action.sa_flags = SA_ONSTACK | SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (int signal : kFatalSignals) ::sigaction(signal, &action, nullptr);
    std::set_terminate(on_terminate);

    if (prepared.ready) {
        QLOG_INFO("quorvane::services::crash_reporting",
                  "crash reporting disabled (nothing is sent); crash reports are written to {}, release {}", text,
                  release_name());
    } else {
        QLOG_INFO("quorvane::services::crash_reporting",
                  "crash reporting disabled (nothing is sent); no crash report directory ({}), release {}",
                  error ? error.message() : "path too long", release_name());
    }
}

void init() {
    auto directory = logs::logs_dir();
    if (!directory) {
        QLOG_INFO("quorvane::services::crash_reporting",
                  "crash reporting disabled (nothing is sent); no crash report directory ({}), release {}",
                  directory.error().message(), release_name());
        // No handler has been installed at this point, so crashes keep their default behaviour.
        return;
    }
    init_with_directory(*directory);
}

}  // namespace quorvane::services::crash_reporting
