// Standard error redirected to an unnamed temporary file for the length of a call.
#include "common/library_output.h"

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <mutex>

// The sanitizers' runtime, where the command is built with one: their reports go to
// the standard error of before any capture, so a capture never swallows them.
extern "C" void __sanitizer_set_report_fd(void* fd) __attribute__((weak));

namespace {

// One redirection for every capture in progress: frames in flight decode and encode
// on several threads at once, and standard error is one descriptor for them all.
struct Redirection {
    std::mutex mutex;
    int users = 0;
    std::FILE* file = nullptr;
    int saved = -1;
};

Redirection& Shared() {
    static Redirection redirection;
    return redirection;
}

std::string Lines(const std::string& text) {
    std::string all, line;
    for (char c : text) {
        if (c != '\n') {
            line += c;
            continue;
        }
        if (!line.empty()) all += (all.empty() ? "" : "; ") + line;
        line.clear();
    }
    if (!line.empty()) all += (all.empty() ? "" : "; ") + line;
    return all;
}

// Standard error caught from construction on; text() is what was written since.
class Capture {
public:
    Capture() {
        Redirection& r = Shared();
        std::lock_guard lock(r.mutex);
        OwnErrors();  // made from the real standard error before the first redirection
        if (r.users == 0) {
            r.file = std::tmpfile();
            if (!r.file) return;
            std::fflush(stderr);
            r.saved = dup(STDERR_FILENO);
            if (r.saved < 0 || dup2(fileno(r.file), STDERR_FILENO) < 0) {
                if (r.saved >= 0) close(r.saved);
                std::fclose(r.file);
                r.file = nullptr;
                return;
            }
        }
        ++r.users;
        active_ = true;
        std::fflush(stderr);
        from_ = lseek(fileno(r.file), 0, SEEK_END);
    }
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;
    ~Capture() { finish(); }

    // What was written since, and standard error back once no capture is left.
    std::string finish() {
        if (!active_) return "";
        active_ = false;
        Redirection& r = Shared();
        std::lock_guard lock(r.mutex);
        std::fflush(stderr);
        const off_t to = lseek(fileno(r.file), 0, SEEK_END);
        std::string text(size_t(std::max<off_t>(0, to - from_)), '\0');
        if (!text.empty() && pread(fileno(r.file), text.data(), text.size(), from_) < 0)
            text.clear();
        if (--r.users == 0) {
            dup2(r.saved, STDERR_FILENO);
            close(r.saved);
            std::fclose(r.file);
            r.file = nullptr;
        }
        return Lines(text);
    }

private:
    bool active_ = false;
    off_t from_ = 0;
};

}  // namespace

std::FILE* OwnErrors() {
    static std::FILE* const own = [] {
        const int fd = dup(STDERR_FILENO);
        std::FILE* file = fd >= 0 ? fdopen(fd, "w") : nullptr;
        if (!file) return stderr;
        if (__sanitizer_set_report_fd) {
            __sanitizer_set_report_fd(reinterpret_cast<void*>(intptr_t(fileno(file))));
        }
        std::setvbuf(file, nullptr, _IONBF, 0);
        return file;
    }();
    return own;
}

std::string CaughtLibraryOutput(const std::function<void()>& fn) {
    Capture capture;
    fn();
    return capture.finish();
}

std::string WithLibraryOutput(const std::string& cause, const std::string& output) {
    if (output.empty() || output.find(cause) != std::string::npos) {
        return output.empty() ? cause : output;
    }
    return cause + " (" + output + ")";
}

void Note(const std::string& text) {
    std::fprintf(OwnErrors(), "mattrim: note: %s\n", text.c_str());
}

std::string FirstLine(std::string text, const char* silent) {
    text.erase(std::find(text.begin(), text.end(), '\n'), text.end());
    return text.empty() ? silent : text;
}
