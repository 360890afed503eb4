// Standard error redirected to an unnamed temporary file for the length of a call.
#include "cli/library_output.h"

#include <unistd.h>

#include <cstdio>
#include <memory>

namespace {

// Points file descriptor 2 at a temporary file while a callback runs, then joins the lines found
// there with "; ". CaughtLibraryOutput builds a Redirect, runs the callback and reads text()
// before the destructor puts standard error back. WithLibraryOutput then folds such text into a
// failure message.
struct Redirect {
    std::FILE* file = std::tmpfile();
    int saved = -1;

    Redirect() {
        if (!file) return;
        // Flushed before the switch, so that text already buffered goes to the real standard error
        // and not into the file.
        std::fflush(stderr);
        saved = dup(STDERR_FILENO);
        if (saved >= 0) dup2(fileno(file), STDERR_FILENO);
    }
    ~Redirect() {
        if (saved >= 0) {
            std::fflush(stderr);
            dup2(saved, STDERR_FILENO);
            close(saved);
        }
        if (file) std::fclose(file);
    }

    std::string text() const {
        if (!file || saved < 0) return "";
        std::fflush(stderr);
        std::string all, line;
        std::rewind(file);
        for (int c; (c = std::fgetc(file)) != EOF;) {
            if (c != '\n') {
                line += char(c);
                continue;
            }
            if (!line.empty()) all += (all.empty() ? "" : "; ") + line;
            line.clear();
        }
        if (!line.empty()) all += (all.empty() ? "" : "; ") + line;
        return all;
    }
};

}  // namespace

std::string CaughtLibraryOutput(const std::function<void()>& fn) {
    Redirect redirect;
    fn();
    return redirect.text();
}

std::string WithLibraryOutput(const std::string& cause, const std::string& output) {
    // A cause the output already contains is not said twice: "bad header" with "png: bad header"
    // gives just "png: bad header".
    if (output.empty() || output.find(cause) != std::string::npos) {
        return output.empty() ? cause : output;
    }
    return cause + " (" + output + ")";
}
