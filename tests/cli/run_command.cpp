// Runs the built mattrim command in a folder and collects what it said.
#include "tests/cli/run_command.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

// Starts the command as a child process whose output goes to two files, then waits for it and
// gathers exit status, peak memory and text. Starting and finishing are separate so that a caller
// can signal the child in between. Finish reaps the child and deletes the files, so it is called
// once per start.
extern char** environ;

namespace {

// A file that cannot be opened yields an empty string.
std::string Slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

RunningCommand StartMattrim(const std::string& folder, const std::vector<std::string>& args) {
    std::vector<std::string> words{MATTRIM_COMMAND};
    words.insert(words.end(), args.begin(), args.end());
    // These pointers lead into the strings of words, which must stay unchanged until the spawn.
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    // Beside the folder, so a test's listing of its folder sees only the command's files.
    RunningCommand command{-1, folder + ".stdout", folder + ".stderr"};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, command.out_path.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, command.err_path.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // File actions run in order, so the output files are opened before the child changes directory
    // and a relative folder still resolves for them.
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    // The pid is unspecified after a failed spawn, so it is reset to the -1 that makes Finish skip
    // waiting.
    if (posix_spawn(&command.pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
        command.pid = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    return command;
}

CommandResult Finish(const RunningCommand& command) {
    CommandResult result;
    if (command.pid > 0) {
        int status = 0;
        rusage usage{};
        wait4(command.pid, &status, 0, &usage);
        // Death by SIGINT, signal 2, gives 130.
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        result.max_resident_kb = usage.ru_maxrss;
    }
    result.out = Slurp(command.out_path);
    result.err = Slurp(command.err_path);
    unlink(command.out_path.c_str());
    unlink(command.err_path.c_str());
    return result;
}

CommandResult RunMattrim(const std::string& folder, const std::vector<std::string>& args) {
    return Finish(StartMattrim(folder, args));
}
