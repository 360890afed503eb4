// Runs the built mattrim command in a folder and collects what it said.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

struct CommandResult {
    int status = -1;  // exit status; 128 + signal when a signal ended it
    std::string out;
    std::string err;
    long max_resident_kb = 0;  // the command's peak resident memory
};

// `mattrim args...` with `folder` as the working directory.
CommandResult RunMattrim(const std::string& folder, const std::vector<std::string>& args);

// The same, started and left running until Finish (for a signal in between).
struct RunningCommand {
    pid_t pid = -1;
    std::string out_path;
    std::string err_path;
};
RunningCommand StartMattrim(const std::string& folder, const std::vector<std::string>& args);
CommandResult Finish(const RunningCommand& command);
