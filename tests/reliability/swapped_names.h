// Another user of a shared folder who renames every entry the command makes there
// the moment inotify reports it, and puts a link to their own file in its place.
#pragma once

#include <filesystem>

// Renders into `shared`/out.png `runs` times, from `work` (holding in.png), while that
// user (nobody) swaps names in `shared`, and checks with the test's expectations that
// OUT is never their link or their file after a run that succeeded, that their file
// is never written, and that they kept trying to the end. Returns the runs that
// succeeded.
int RendersWhileNamesAreSwapped(const std::filesystem::path& work,
                                const std::filesystem::path& logs,
                                const std::filesystem::path& shared, int runs);
