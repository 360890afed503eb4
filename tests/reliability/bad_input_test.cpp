// The command against bad input, one row each. Every row runs the built command in
// a folder of its own and checks the exit status, the one line on standard error,
// and that the folder afterwards holds exactly what it held before: no output, whole
// or partial, no temporary file, and IN unchanged. The last row must succeed.
#include <OpenImageIO/imagebuf.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Runs a command-line program against a table of rows and judges it from outside, by exit status,
// standard error, peak memory and the files it leaves. Each row lays out a fresh work folder,
// which is recorded as a map before and after the run; the difference between the two maps must be
// empty once the expected output, if any, is taken out. The command runs in a forked child whose
// working directory is that folder, so the rows can use relative paths. Its streams go to a
// sibling folder, since logs inside the work folder would show up as added files.
constexpr int kFailed = 1;
constexpr int kUsage = 2;
// Far below the 40 GB the huge headers claim, far above what the command needs.
constexpr long kMaxResidentKb = 1024 * 1024;

// Relative path to contents; folders map to a marker no file holds.
using Snapshot = std::map<std::string, std::string>;

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened gives an empty string, the same as an empty file.
    return {std::istreambuf_iterator<char>(in), {}};
}

Snapshot Take(const fs::path& root) {
    Snapshot s;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const std::string name = fs::relative(entry.path(), root).string();
        // The length 9 counts the leading NUL plus the eight characters of <folder>. Without it
        // the string would end at the NUL and be empty, and a folder would compare equal to an
        // empty file of the same name.
        s[name] = entry.is_directory() ? std::string("\0<folder>", 9) : ReadAll(entry.path());
    }
    return s;
}

// Names added, removed or changed from `before` to `after`.
std::string Changes(const Snapshot& before, const Snapshot& after) {
    std::string changes;
    for (const auto& [name, contents] : after) {
        const auto it = before.find(name);
        if (it == before.end())
            changes += " added " + name;
        else if (it->second != contents)
            changes += " changed " + name;
    }
    // The first loop walks only the names in `after`, so names that vanished need this second
    // pass.
    for (const auto& entry : before) {
        if (!after.count(entry.first)) changes += " removed " + entry.first;
    }
    return changes;
}

struct Outcome {
    // Stays -1 when fork or wait4 fails, which matches no status a row expects, so such a run
    // cannot pass.
    int status = -1;
    std::string error;  // standard error
    long max_resident_kb = 0;
};

// Runs the command in `folder`; its output streams go outside it, to `logs`.
Outcome RunCommand(const fs::path& folder, const fs::path& logs,
                   const std::vector<std::string>& args) {
    // The child opens the log files after its chdir while the parent reads them from its own
    // directory, so `logs` has to be an absolute path for both to mean the same file.
    const fs::path err = logs / "stderr";
    std::vector<std::string> argv = {MATTRIM_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> cargv;
    // The pointers lead into the strings of `argv`, which must not grow or change from here until
    // execv. The null that follows ends the list, as execv requires.
    for (std::string& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);

    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(folder.c_str()) != 0 || !freopen((logs / "stdout").c_str(), "w", stdout) ||
            !freopen(err.c_str(), "w", stderr)) {
            // _exit rather than exit, so the child neither runs the test process's exit handlers
            // nor flushes output buffers copied by the fork. No row expects 127, so a failed setup
            // or a failed execv shows as a wrong status.
            _exit(127);
        }
        execv(cargv[0], cargv.data());
        _exit(127);
    }
    Outcome o;
    int wstatus = 0;
    rusage usage{};
    // wait4 also reports the resource use of this one child, so the peak memory is not mixed with
    // that of other children.
    if (pid < 0 || wait4(pid, &wstatus, 0, &usage) != pid) return o;
    // Death by signal becomes 128 plus its number: a segmentation fault, signal 11 on Linux, gives
    // 139 and cannot pass for an ordinary failure status.
    o.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    o.error = ReadAll(err);
    o.max_resident_kb = usage.ru_maxrss;
    return o;
}

std::vector<std::string> LinesOfTheCommand(const std::string& error) {
    std::vector<std::string> lines;
    std::istringstream in(error);
    for (std::string line; std::getline(in, line);) {
        // Searching backwards from position 0 can match only at the start of the line, so this is
        // a prefix test.
        if (line.rfind("mattrim: ", 0) == 0) lines.push_back(line);
    }
    return lines;
}

void Put(const fs::path& folder, const std::string& fixture, const std::string& as) {
    // `as` may name subfolders; for a plain name the parent is the folder itself, and an existing
    // one is no error.
    fs::create_directories((folder / as).parent_path());
    fs::copy_file(fs::path(MATTRIM_FIXTURES) / fixture, folder / as);
}

void Write(const fs::path& path, const std::string& text) {
    // The temporary stream closes at the end of this statement, so the contents are on disk before
    // the command starts.
    std::ofstream(path, std::ios::binary) << text;
}

// One case of the table. `lay_out` fills the work folder before the first snapshot, so what it
// creates counts as already there. `message` is compared only when `made` is null.
struct Row {
    const char* name;
    std::function<void(const fs::path&)> lay_out;
    std::vector<std::string> args;
    int status;
    std::string message;         // the error line holds this
    const char* made = nullptr;  // the one new file of a successful run
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name instead of the raw
// bytes of the struct.
void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

void WithDisc(const fs::path& f) { Put(f, "disc.png", "in.png"); }

std::vector<std::string> RenderDisc(std::vector<std::string> more = {}) {
    std::vector<std::string> args = {"render", "in.png", "-o", "out.png", "-q"};
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

const std::vector<Row>& Rows() {
    // Names serve as test names and as parts of folder names, so they must be unique and hold only
    // letters, digits and underscores. The lowered pixel limit is just crossed: 32x32 is 1024
    // pixels against 1000.
    static const std::vector<Row> rows = {
        {"missing_file",
         [](const fs::path&) {},
         {"render", "in.png", "-o", "out.png"},
         kFailed,
         "in.png: no such file"},
        {"empty_file",
         [](const fs::path& f) { Write(f / "in.png", ""); },
         {"render", "in.png", "-o", "out.png"},
         kFailed,
         "in.png: "},
        {"truncated_png",
         [](const fs::path& f) { Put(f, "truncated.png", "in.png"); },
         {"render", "in.png", "-o", "out.png"},
         kFailed,
         "in.png: "},
        {"truncated_exr",
         [](const fs::path& f) { Put(f, "truncated.exr", "in.exr"); },
         {"render", "in.exr", "-o", "out.exr"},
         kFailed,
         "in.exr: "},
        {"huge_png_header",
         [](const fs::path& f) { Put(f, "huge.png", "in.png"); },
         {"render", "in.png", "-o", "out.png"},
         kFailed,
         "in.png: 100000x100000 is more than the limit of 134217728 pixels"},
        {"huge_exr_header",
         [](const fs::path& f) { Put(f, "huge.exr", "in.exr"); },
         {"render", "in.exr", "-o", "out.exr"},
         kFailed,
         "in.exr: 100000x100000 is more than the limit of 134217728 pixels"},
        {"pixel_limit_set_lower", WithDisc, RenderDisc({"--max-pixels", "1000"}), kFailed,
         "in.png: 32x32 is more than the limit of 1000 pixels"},
        {"choke_101", WithDisc, RenderDisc({"--choke", "101"}), kUsage, "--choke '101'"},
        {"choke_minus_101", WithDisc, RenderDisc({"--choke=-101"}), kUsage, "--choke '-101'"},
        {"choke_abc", WithDisc, RenderDisc({"--choke", "abc"}), kUsage, "--choke 'abc'"},
        {"invalid_frame_pattern",
         WithDisc,
         {"render", "in.%04d.####.png", "-o", "out.%04d.png", "--frames", "1-2"},
         kUsage,
         "IN 'in.%04d.####.png': more than one frame-number placeholder"},
        {"frame_range_with_a_missing_frame",
         [](const fs::path& f) {
             // Frames 1 and 3 exist and 2 does not. As the row has no `made`, an out.0001.png left
             // behind would fail it, even though frame 1 could be read.
             Put(f, "disc.png", "in.0001.png");
             Put(f, "disc.png", "in.0003.png");
         },
         {"render", "in.%04d.png", "-o", "out.%04d.png", "--frames", "1-3", "-q"},
         kFailed,
         "in.0002.png: no such file (frame 2)"},
        {"output_folder_missing",
         WithDisc,
         {"render", "in.png", "-o", "nowhere/out.png"},
         kFailed,
         "nowhere/out.png: the folder 'nowhere' does not exist"},
        {"output_parent_is_a_file",
         [](const fs::path& f) {
             // A readable input leaves the output path as the cause of the failure.
             WithDisc(f);
             Write(f / "file", "a regular file\n");
         },
         {"render", "in.png", "-o", "file/out.png"},
         kFailed,
         "file/out.png: cannot "},
        {"output_is_a_folder",
         [](const fs::path& f) {
             WithDisc(f);
             // The snapshot holds this folder as a marker, so replacing it with a file would show
             // as changed.
             fs::create_directory(f / "out.png");
         },
         {"render", "in.png", "-o", "out.png"},
         kFailed,
         "out.png: "},
        {"output_is_the_input",
         WithDisc,
         {"render", "in.png", "-o", "./in.png"},
         kUsage,
         "-o './in.png': would overwrite an input"},
        {"plugin_not_a_plugin",
         [](const fs::path& f) {
             WithDisc(f);
             Put(f, "not_a_plugin.lmx", "fx.lmx");
         },
         RenderDisc({"--plugin", "fx.lmx"}), kFailed, "fx.lmx: not a shared object"},
        {"plugin_descriptor_lies_about_flags", WithDisc,
         RenderDisc({"--plugin", MATTRIM_LYING_FLAGS}), kFailed,
         "global setup reports out_flags 0x02000040 but the descriptor says 0x02000000"},
        {"plugin_descriptor_names_a_missing_entry", WithDisc,
         RenderDisc({"--plugin", MATTRIM_LYING_ENTRY}), kFailed,
         "does not export the entry point \"EffectMainExtrX\""},
        // Refused by the host before the effect's widening of its request could overflow.
        {"frame_at_the_edge_of_the_coordinates",
         [](const fs::path& f) { Put(f, "far_out.tif", "in.tif"); },
         {"render", "in.tif", "-o", "out.tif", "--choke", "10", "--region",
          "-2147483648,0,-2147483640,8"},
         kFailed,
         "in.tif: the input frame at -2147483648, 0 lies outside the layer coordinates"},
        // Not bad input: NaN and infinity in float alpha render, and stay where they are.
        {"nan_and_infinite_alpha_render",
         [](const fs::path& f) { Put(f, "nan_alpha.exr", "in.exr"); },
         {"render", "in.exr", "-o", "out.exr", "--choke", "1", "-q"},
         0,
         "",
         "out.exr"},
    };
    return rows;
}

// Pixels of the NaN fixture farther than this from its two non-finite pixels, (2, 2)
// and (29, 29), lie beyond the reach of Choke Matte 1's two blur passes.
constexpr int kFarEnough = 6;

void ExpectFiniteAwayFromTheBadPixels(const fs::path& path) {
    OIIO::ImageBuf out(path.string());
    // ASSERT leaves only this function, not the calling test, whose later checks still run. The
    // forced read converts the pixels to float.
    ASSERT_TRUE(out.read(0, 0, true, OIIO::TypeDesc::FLOAT)) << out.geterror();
    const OIIO::ImageSpec& spec = out.spec();
    // getpixel below writes one float per channel into an array of four, so the count must be
    // settled first.
    ASSERT_EQ(spec.nchannels, 4);
    int checked = 0;
    // Starts at the spec's own origin, because an image's data window need not begin at 0, 0.
    for (int y = spec.y; y < spec.y + spec.height; ++y) {
        for (int x = spec.x; x < spec.x + spec.width; ++x) {
            // Both axes must be near, which makes a square of 13x13 around the bad pixel. In a
            // 32x32 image the edges cut it to 9x9, from 0 to 8.
            const bool near_nan = std::abs(x - 2) <= kFarEnough && std::abs(y - 2) <= kFarEnough;
            const bool near_inf = std::abs(x - 29) <= kFarEnough && std::abs(y - 29) <= kFarEnough;
            if (near_nan || near_inf) continue;
            float pixel[4];
            out.getpixel(x, y, pixel);
            for (float v : pixel) EXPECT_TRUE(std::isfinite(v)) << "at " << x << "," << y;
            EXPECT_GE(pixel[3], 0.0f);
            EXPECT_LE(pixel[3], 1.0f);
            ++checked;
        }
    }
    // Guards against passing with hardly any pixels looked at. A 32x32 image leaves 1024 - 2 * 81
    // = 862.
    EXPECT_GT(checked, 500);
}

class BadInput : public testing::TestWithParam<Row> {
protected:
    void SetUp() override {
        // The process id and row name keep tests running side by side apart. A leftover folder of
        // the same name is removed first, so that the first snapshot holds only what the row laid
        // out.
        root_ = fs::path(testing::TempDir()) /
                ("mattrim-bad-input-" + std::to_string(getpid()) + "-" + GetParam().name);
        fs::remove_all(root_);
        fs::create_directories(root_ / "work");
        fs::create_directories(root_ / "logs");
    }
    void TearDown() override {
        // After a failure the work folder and logs stay on disk to be looked at.
        if (!HasFailure()) fs::remove_all(root_);
    }
    fs::path root_;
};

TEST_P(BadInput, FailsCleanlyAndLosesNothing) {
    const Row& row = GetParam();
    const fs::path work = root_ / "work";
    row.lay_out(work);
    // Must come after lay_out and before the run, or the row's own files would count as added.
    const Snapshot before = Take(work);

    const Outcome o = RunCommand(work, root_ / "logs", row.args);

    EXPECT_EQ(o.status, row.status) << o.error;
    Snapshot after = Take(work);
    if (row.made) {
        EXPECT_EQ(after.count(row.made), 1u) << row.made << " was not written";
        if (after.count(row.made)) ExpectFiniteAwayFromTheBadPixels(work / row.made);
        // With the expected file taken out, the comparison below still catches a second output, a
        // leftover temporary file or a changed input.
        after.erase(row.made);
    } else {
        // Decoders may print on their own (libpng does); the command says one line.
        const std::vector<std::string> ours = LinesOfTheCommand(o.error);
        // ASSERT, because the next check indexes ours[0]. On failure the test ends here, without
        // the folder and memory checks.
        ASSERT_EQ(ours.size(), 1u) << o.error;
        EXPECT_NE(ours[0].find(row.message), std::string::npos)
            << "wanted: " << row.message << "\ngot:    " << ours[0];
    }
    EXPECT_EQ(Changes(before, after), "");
    // A run that never started reports 0 and passes this line; the status check above is what
    // catches it.
    EXPECT_LT(o.max_resident_kb, kMaxResidentKb);
}

// The row's name replaces the default index in the test name, so one case can be picked by a
// filter.
INSTANTIATE_TEST_SUITE_P(Rows, BadInput, testing::ValuesIn(Rows()),
                         [](const testing::TestParamInfo<Row>& info) { return info.param.name; });

}  // namespace
