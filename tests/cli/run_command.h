// Runs the built mattrim command in a folder and collects what it said.
#pragma once

#include <string>
#include <vector>

struct CommandResult {
    int status = -1;  // exit status; 128 + signal when a signal ended it
    std::string out;
    std::string err;
};

// `mattrim args...` with `folder` as the working directory.
CommandResult RunMattrim(const std::string& folder, const std::vector<std::string>& args);
