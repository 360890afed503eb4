// A folder of its own for each test that renders into real folders: work/ holds the
// sample as in.png, logs/ the command's output streams; what the test mounts is
// unmounted after it, and the folder stays behind only when the test failed.
#pragma once

#include <OpenImageIO/imagebuf.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

class RenderFolder : public testing::Test {
protected:
    void SetUp() override {
        const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
        root_ = std::filesystem::path(testing::TempDir()) /
                ("mattrim-" + std::string(test->test_suite_name()) + "-" +
                 std::to_string(getpid()) + "-" + test->name());
        std::filesystem::remove_all(root_);
        std::filesystem::create_directories(work());
        std::filesystem::create_directories(logs());
        std::filesystem::copy_file(MATTRIM_SAMPLE, work() / "in.png");
    }
    void TearDown() override {
        for (const std::filesystem::path& mounted : mounts_) umount2(mounted.c_str(), MNT_DETACH);
        if (!HasFailure()) std::filesystem::remove_all(root_);
    }
    std::filesystem::path work() const { return root_ / "work"; }
    std::filesystem::path logs() const { return root_ / "logs"; }

    std::filesystem::path root_;
    std::vector<std::filesystem::path> mounts_;  // unmounted after the test
};

inline std::set<std::string> Listing(const std::filesystem::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

// Read whole by OpenImageIO, which finds the reader by itself.
inline bool ReadsWhole(const std::filesystem::path& path, int width, int height) {
    OIIO::ImageBuf image(path.string());
    return image.read(0, 0, true) && image.spec().width == width && image.spec().height == height;
}
