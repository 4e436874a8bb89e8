#pragma once
// This process's own standard streams, replaced for one test: standard input from given bytes
// (through a pipe, so reads see its end exactly as on a closed terminal), standard output or
// error into a file the test reads back. The old descriptors come back when the objects go.

#include <cstdio>
#include <string>
#include <string_view>

#include <unistd.h>

#include <gtest/gtest.h>

namespace quindle::test {

class ScopedInput {
public:
    /// `bytes` wait on standard input; with `end`, the input ends after them.
    explicit ScopedInput(std::string_view bytes, bool end = true) {
        int fds[2];
        if (::pipe(fds) != 0) {
            ADD_FAILURE() << "no pipe";
            return;
        }
        saved_ = ::dup(STDIN_FILENO);
        ::dup2(fds[0], STDIN_FILENO);
        ::close(fds[0]);
        writer_ = fds[1];
        type(bytes);
        if (end) this->end();
    }
    ~ScopedInput() {
        end();
        if (saved_ >= 0) {
            ::dup2(saved_, STDIN_FILENO);
            ::close(saved_);
        }
    }
    ScopedInput(const ScopedInput&) = delete;
    ScopedInput& operator=(const ScopedInput&) = delete;

    void type(std::string_view bytes) {
        if (writer_ >= 0 && !bytes.empty()) {
            EXPECT_EQ(::write(writer_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        }
    }
    void end() {
        if (writer_ >= 0) ::close(writer_);
        writer_ = -1;
    }
    /// What is still unread, up to the end of input (call after `end`).
    std::string unread() {
        std::string out;
        char bytes[256];
        for (ssize_t n; (n = ::read(STDIN_FILENO, bytes, sizeof bytes)) > 0;) out.append(bytes, static_cast<size_t>(n));
        return out;
    }

private:
    int saved_ = -1;
    int writer_ = -1;
};

class CapturedStream {
public:
    /// Captures standard output (1) or standard error (2).
    explicit CapturedStream(int fd = STDOUT_FILENO) : fd_(fd) {
        std::fflush(nullptr);
        file_ = std::tmpfile();
        saved_ = ::dup(fd_);
        ::dup2(::fileno(file_), fd_);
    }
    ~CapturedStream() {
        std::fflush(nullptr);
        ::dup2(saved_, fd_);
        ::close(saved_);
        std::fclose(file_);
    }
    CapturedStream(const CapturedStream&) = delete;
    CapturedStream& operator=(const CapturedStream&) = delete;

    /// Everything written so far.
    std::string text() const {
        std::fflush(nullptr);
        std::string out;
        char bytes[4096];
        off_t at = 0;
        for (ssize_t n; (n = ::pread(::fileno(file_), bytes, sizeof bytes, at)) > 0; at += n)
            out.append(bytes, static_cast<size_t>(n));
        return out;
    }

private:
    int fd_;
    int saved_ = -1;
    std::FILE* file_ = nullptr;
};

}  // namespace quindle::test
