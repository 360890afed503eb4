// Every way `mattrim render` can be refused or fail, one row each. Every row runs
// the built command in a folder of its own and checks the exit status, the one line
// on standard error naming the file or argument, that the folder afterwards holds
// exactly what it held before (no output, whole or partial, no temporary file, IN
// and any previous OUT unchanged) and that memory stayed small. The rows that make a
// file must succeed.
#include <OpenImageIO/imagebuf.h>
#include <OpenImageIO/imagebufalgo.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/reliability/command_runner.h"
#include "tests/reliability/crafted_files.h"

namespace {

namespace fs = std::filesystem;

// Exit statuses the refusal rows expect: 1 when a file, a plug-in, a full disk or a limit stops
// the run, 2 when the arguments themselves are turned down. The second also covers requests that
// can only be judged once the image is known, such as a region outside the frame or an OUT that is
// the same file as IN. Rows that make a file expect 0 instead.
constexpr int kFailed = 1;
constexpr int kUsage = 2;
// Far below the 40 GB the huge headers claim, far above what the command needs.
constexpr long kMaxResidentKb = 1024 * 1024;

// Picks out the lines the command itself printed, by prefix. "mattrim: in.png: no such file" is
// kept, "mattrim: note: ..." is dropped, and so is a decoder's line such as "libpng error: ...",
// so a count of 1 means exactly one error from the command. Empty text gives an empty vector.
std::vector<std::string> LinesOfTheCommand(const std::string& error) {
    std::vector<std::string> lines;
    std::istringstream in(error);
    for (std::string line; std::getline(in, line);) {
        // rfind with position 0 can only match at the very start of the line, which makes it a
        // starts-with test; the same words further along a line do not count.
        const bool note = line.rfind("mattrim: note: ", 0) == 0;
        if (line.rfind("mattrim: ", 0) == 0 && !note) lines.push_back(line);
    }
    return lines;
}

// The new name is independent of the fixture's, so a row can give contents an extension that does
// not suit them. copy_file without options throws if the target exists, so two fixtures cannot
// land on one name in the same folder.
void Put(const fs::path& folder, const std::string& fixture, const std::string& as) {
    fs::create_directories((folder / as).parent_path());
    fs::copy_file(fs::path(MATTRIM_FIXTURES) / fixture, folder / as);
}

// Binary mode keeps the bytes as given. The temporary stream is closed at the end of the
// statement, so the content has left the stream's buffer before the caller goes on to take a
// snapshot or run the command.
void Write(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Rows are written as aggregates, by position, so the order of these members is part of the
// table's syntax: moving or inserting one shifts the meaning of the braces below. The last three
// have defaults, which lets a plain refusal stop after `message`.
struct Row {
    // Also used as the test's name suffix and in its folder name, so it must be unique and made of
    // letters, digits and underscores, as googletest demands.
    const char* name;
    // Fills the empty work folder before the first snapshot. It is a std::function and not a plain
    // pointer because FullDisk and Crafted supply lambdas that carry captured values.
    std::function<void(const fs::path&)> lay_out;
    // Starts at the subcommand; the empty list of no_subcommand runs the command with no
    // arguments.
    std::vector<std::string> args;
    int status;
    std::string message;                            // the error line holds this
    // Decides which half of the test body applies: null means one error line holding `message` and
    // an unchanged folder, a name means this file must appear and `message` is not looked at.
    const char* made = nullptr;                     // the one new file of a successful run
    bool without_proc = false;                      // run where /proc is not mounted
    // Called only when `made` is set and the file really exists, so it may open the path straight
    // away.
    void (*check)(const fs::path& made) = nullptr;  // what the file made must hold
};

// googletest finds this by argument-dependent lookup when it prints a parameter, so it has to stay
// in Row's namespace. Without it a failing row would be shown as a dump of the object's bytes.
void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

// Many expected numbers below come from this image, 32 x 32 with 4 channels: 1024 pixels exceed
// --max-pixels 1000, a region must lie within 0,0 to 32,32, and at --downsample 1/2 within 0,0 to
// 16,16.
void WithDisc(const fs::path& f) { Put(f, "disc.png", "in.png"); }

// Files the command's usage rows refer to: a good image, a damaged one, a text file,
// a sequence missing frame 3, a second name of in.png, and a folder named .png.
void Common(const fs::path& f) {
    WithDisc(f);
    for (const char* frame : {"seq.0001.png", "seq.0002.png", "seq.0004.png"}) {
        Put(f, "disc.png", frame);
    }
    // Starts with the first four bytes of the PNG signature and then departs from it, so a look at
    // those bytes alone would take it for a PNG.
    Write(f / "garbage.png", "\x89PNG but not really");
    Write(f / "notes.txt", "not an image");
    // A hard link leaves no path to resolve: both names are equal entries for one file, so
    // comparing names, even resolved ones, cannot show that writing link.png would hit the input.
    // It needs in.png to exist, hence its place after WithDisc.
    fs::create_hard_link(f / "in.png", f / "link.png");
    fs::create_directory(f / "dir.png");
}

// Mounted by rows, unmounted after each test whatever happened.
std::vector<fs::path> g_mounts;

// A tmpfs of 300 KiB at f/full holding a previous OUT and a filler that leaves
// about 4 KiB free: less than any of the formats' renders of the sample.
std::function<void(const fs::path&)> FullDisk(const std::string& out) {
    // `out` is captured by value because the lambda runs long after FullDisk has returned.
    return [out](const fs::path& f) {
        // The input goes beside the mount, not into it, so it uses none of the 300 KiB.
        fs::copy_file(MATTRIM_SAMPLE, f / "in.png");
        const fs::path full = f / "full";
        fs::create_directory(full);
        // Mounting needs privileges. Throwing makes the row fail where they are lacking; going on
        // would render to the ordinary disk, which has room.
        if (mount("tmpfs", full.c_str(), "tmpfs", 0, "size=300k") != 0) {
            throw std::runtime_error(std::string("cannot mount a tmpfs (") + std::strerror(errno) +
                                     "): the full-disk rows need root");
        }
        // Recorded as soon as the mount exists, so that TearDown still detaches it if one of the
        // steps below throws.
        g_mounts.push_back(full);
        // Has to come before the filler, while there is still space for it. The render must then
        // fail to replace this text.
        Write(full / out, "the previous output, which must survive\n");
        // With 4096-byte pages 300 KiB is 75 pages. The previous OUT takes one, which leaves about
        // 74 blocks for the filler.
        std::ofstream filler(full / "filler", std::ios::binary);
        const std::string block(4096, 'x');
        // The flush after each block pushes it to the file system at once, so running out of space
        // shows up in this iteration and ends the loop instead of staying hidden in the stream's
        // buffer.
        while (filler.write(block.data(), std::streamsize(block.size())) && filler.flush()) {
        }
        // Closed before its size is read, so that no buffered bytes can arrive after the
        // measurement.
        filler.close();
        // Cutting the last 4096 bytes gives that space back: a filler of 74 blocks goes from
        // 303104 to 299008 bytes. The command can therefore create a file and start writing, and
        // meets the full disk partway through, which is when a partial file could be left behind.
        fs::resize_file(full / "filler", fs::file_size(full / "filler") - 4096);
    };
}

// Nothing ever opens the writing end of this pipe, so an ordinary blocking open for reading would
// wait for ever. The row can only finish if the file's type is found out without such an open.
void WithFifoPlugin(const fs::path& f) {
    WithDisc(f);
    if (mkfifo((f / "fx.lmx").c_str(), 0644) != 0) throw std::runtime_error("mkfifo failed");
}

// A PNG of 2048 x 2048 noise: its decoding takes far longer than a millisecond.
void WithSlowPng(const fs::path& f) {
    // 2048 x 2048 is 4194304 pixels, far under the default limit of 134217728, so the row reaches
    // the time limit and not the pixel limit. At 4 bytes each that is 16 MiB of samples to decode.
    OIIO::ImageBuf noise(OIIO::ImageSpec(2048, 2048, 4, OIIO::TypeDesc::UINT8));
    // Noise hardly compresses, so the file stays large. The fixed seed, 7, gives the same image on
    // every run, and `false` asks for separate values in each channel.
    OIIO::ImageBufAlgo::noise(noise, "uniform", 0.0f, 1.0f, false, 7);
    noise.write((f / "in.png").string());
}

// The planted file is no shared object. Had the command picked it up, the error would be about the
// file's contents, as in the plugin_not_a_plugin row; the expected text asks for --plugin PATH
// instead, so the row tells the two apart.
void WithPlantedPlugin(const fs::path& f) {
    WithDisc(f);
    Put(f, "not_a_plugin.lmx", "Mattrim.lmx");
}

// The extra options go last: {"--choke", "nan"} gives `render in.png -o out.png -q --choke nan`.
// The row's layout must supply in.png.
std::vector<std::string> RenderDisc(std::vector<std::string> more = {}) {
    std::vector<std::string> args = {"render", "in.png", "-o", "out.png", "-q"};
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

// A row in the common folder.
Row Case(const char* name, std::vector<std::string> args, int status, const char* message) {
    // `made` is left null, so rows built here are refusals: they need a nonzero status and a
    // message that identifies the fault.
    return {name, Common, std::move(args), status, message};
}

// The extension selects the output format, and the same name is used for the previous OUT, the -o
// argument and the expected message. For "jpg" these are out.jpg inside the mount, and
// full/out.jpg in the other two.
Row FullDiskRow(const char* name, const std::string& extension,
                std::vector<std::string> more = {}) {
    const std::string out = "out." + extension;
    std::vector<std::string> args{"render", "in.png", "-o", "full/" + out, "-q"};
    args.insert(args.end(), more.begin(), more.end());
    return {name, FullDisk(out), args, kFailed, "full/" + out + ": no space left on device"};
}

using Args = std::vector<std::string>;

// A row whose input `in` is made by `make`, rendered to a PNG with `more` options.
Row Crafted(const char* name, void (*make)(const fs::path&), const std::string& in, Args more,
            const char* message) {
    Args args = {"render", in, "-o", "out.png", "-q"};
    args.insert(args.end(), more.begin(), more.end());
    // Both captures are copies, since `make` and `in` are gone by the time the row runs. The file
    // is written under the name given to the command, and the status is fixed at kFailed, which is
    // why the crafted JPEG that must render has a row written out in full.
    return {name, [make, in](const fs::path& f) { make(f / in); }, std::move(args), kFailed,
            message};
}

// Declared ahead because the table stores the addresses of both functions, while their definitions
// follow it.
void ExpectFiniteAwayFromTheBadPixels(const fs::path& path);
void ExpectTheBlockStaysOpaque(const fs::path& path);

// The table is a function-local static, built on the first call and kept for the rest of the
// process, so its use does not depend on the order in which globals are initialised. A new row
// needs only an entry here; the test is generated from it.
const std::vector<Row>& Rows() {
    // Several values sit right at a boundary. Region 32,0,40,6 starts at the frame's exclusive
    // right edge. An OUT of 252 letters plus ".png" is 256 bytes, one over the usual 255.
    // 99999999999G is about 1.07e20 bytes, beyond 64 bits. 16384 x 8192 is exactly 134217728
    // pixels, which the default limit admits, so that row is stopped by memory. 40000 x 40000 is
    // 1.6e9 pixels: over the default, under the 2000000000 that its second row allows, so a later
    // check has to refuse it.
    static const std::vector<Row> rows = {
        // Files
        Case("damaged_input", {"render", "garbage.png", "-o", "out.png"}, kFailed, "garbage.png"),
        Case("text_input", {"render", "notes.txt", "-o", "out.png"}, kFailed,
             "notes.txt: not an OpenEXR, TIFF, PNG, JPEG, BMP, GIF, ICO, DPX or Targa file"),
        Case("unknown_output_format", {"render", "in.png", "-o", "out.xyz"}, kUsage, "out.xyz"),
        Case("output_is_a_terminal", {"render", "in.png", "-o", "out.term"}, kUsage,
             "-o 'out.term': term output is not a file"),
        Case("output_is_nothing", {"render", "in.png", "-o", "out.null"}, kUsage,
             "-o 'out.null': null output is not a file"),
        Case("output_name_too_long", {"render", "in.png", "-o", std::string(252, 'n') + ".png"},
             kUsage, "bytes its folder allows"),
        Case("output_is_a_folder_named_png", {"render", "in.png", "-o", "dir.png"}, kFailed,
             "dir.png: exists and is not a regular file"),
        Case("output_is_input", {"render", "in.png", "-o", "in.png"}, kUsage, "in.png"),
        Case("output_is_a_link_to_input", {"render", "in.png", "-o", "link.png"}, kUsage,
             "link.png"),
        Case("over_pixel_limit", RenderDisc({"--max-pixels", "47"}),
             kFailed, "--max-pixels"),
        // Sequences
        Case("sequence_missing_frame",
             {"render", "seq.####.png", "-o", "out.%04d.png", "--frames", "1-4"}, kFailed,
             "seq.0003.png"),
        Case("pattern_without_frames", {"render", "seq.####.png", "-o", "out.####.png"}, kUsage,
             "--frames"),
        Case("range_without_output_pattern", RenderDisc({"--frames", "1-3"}), kUsage, "out.png"),
        Case("input_pattern_output_plain",
             {"render", "seq.####.png", "-o", "out.png", "--frames", "1-2"}, kUsage, "out.png"),
        Case("frames_backwards", {"render", "seq.####.png", "-o", "o.#.png", "--frames", "4-1"},
             kUsage, "--frames"),
        Case("frames_not_numbers", {"render", "seq.####.png", "-o", "o.#.png", "--frames", "1-x"},
             kUsage, "--frames"),
        // Values
        Case("choke_nan", RenderDisc({"--choke", "nan"}), kUsage,
             "--choke"),
        Case("choke_infinite", RenderDisc({"--choke=-inf"}), kUsage,
             "--choke"),
        Case("choke_above_range", RenderDisc({"--choke", "100.5"}),
             kUsage, "--choke"),
        Case("key_below_range", RenderDisc({"--choke", "5@1,-101@9"}),
             kUsage, "--choke"),
        Case("key_without_frame", RenderDisc({"--choke", "5@"}), kUsage,
             "--choke"),
        Case("view_unknown", RenderDisc({"--view", "side"}), kUsage,
             "--view"),
        Case("depth_unknown", RenderDisc({"--depth", "12"}), kUsage,
             "--depth"),
        Case("region_short", RenderDisc({"--region", "1,2,3"}), kUsage,
             "--region"),
        Case("region_inverted", RenderDisc({"--region", "5,1,2,4"}),
             kUsage, "--region"),
        Case("region_outside", RenderDisc({"--region", "32,0,40,6"}),
             kUsage, "--region"),
        Case("region_outside_the_proxy", RenderDisc({"--downsample", "1/2", "--region", "16,0,20,3"}),
             kUsage, "--region"),
        // One region rule for render and the preview: within the frame.
        Case("region_partly_outside", RenderDisc({"--region", "16,16,40,20"}), kUsage,
             "--region 16,16,40,20 must lie within the frame (0,0 to 32,32)"),
        Case("region_partly_outside_the_proxy",
             RenderDisc({"--downsample", "1/2", "--region", "-1,0,8,8"}), kUsage,
             "--region -1,0,8,8 must lie within the frame (0,0 to 16,16)"),
        Case("downsample_up", RenderDisc({"--downsample", "3/2"}), kUsage,
             "--downsample"),
        Case("downsample_zero", RenderDisc({"--downsample", "0/2"}),
             kUsage, "--downsample"),
        Case("downsample_three_factors", RenderDisc({"--downsample", "1/2,1/2,1/2"}), kUsage,
             "--downsample"),
        Case("fps_zero", RenderDisc({"--fps", "0"}), kUsage, "--fps"),
        Case("fps_below_a_thousandth", RenderDisc({"--fps", "0.0004"}),
             kUsage, "--fps '0.0004': expected frames per second from 0.001 to 1000"),
        Case("max_memory_not_bytes", RenderDisc({"--max-memory", "4X"}),
             kUsage, "--max-memory '4X'"),
        Case("max_memory_overflows", RenderDisc({"--max-memory", "99999999999G"}), kUsage,
             "--max-memory"),
        Case("read_timeout_zero", RenderDisc({"--read-timeout", "0"}),
             kUsage, "--read-timeout"),
        Case("threads_negative", RenderDisc({"--threads", "-1"}), kUsage,
             "--threads"),
        Case("unknown_option", RenderDisc({"--bogus"}), kUsage,
             "--bogus"),
        Case("no_output", {"render", "in.png"}, kUsage, "--output"),
        Case("no_subcommand", {}, kUsage, "subcommand"),
        Case("unknown_subcommand", {"paint"}, kUsage, "paint"),
        // The plug-in
        Case("plugin_missing", RenderDisc({"--plugin", "nowhere.lmx"}),
             kFailed, "nowhere.lmx"),
        Case("plugin_a_text_file", RenderDisc({"--plugin", "notes.txt"}),
             kFailed, "notes.txt"),
        Case("info_plugin_missing", {"info", "--plugin", "nowhere.lmx"}, kFailed, "nowhere.lmx"),
        {"plugin_a_fifo", WithFifoPlugin, RenderDisc({"--plugin", "fx.lmx"}), kFailed,
         "fx.lmx: not a regular file"},
        {"input_a_fifo",
         [](const fs::path& f) {
             // The pipe takes the name of an image, so the extension cannot give it away. Throwing
             // on failure keeps a problem of the setup from being read as the command's answer to
             // a missing file.
             if (mkfifo((f / "in.png").c_str(), 0644) != 0) throw std::runtime_error("mkfifo");
         },
         {"render", "in.png", "-o", "out.png"}, kFailed, "in.png: not a regular file"},
        {"input_a_device", WithDisc, {"render", "/dev/zero", "-o", "out.png"}, kFailed,
         "/dev/zero: not a regular file"},
        {"plugin_a_device", WithDisc, RenderDisc({"--plugin", "/dev/zero"}), kFailed,
         "/dev/zero: not a regular file"},
        // Without /proc the command cannot find its own folder: a plug-in planted in
        // the current one must not be loaded in its place.
        {"no_proc_default_plugin", WithPlantedPlugin, RenderDisc(), kFailed,
         "is /proc mounted?): name the effect with --plugin PATH", nullptr, true},
        // Inputs: formats not read, whatever their name, and headers over the limits.
        {"sgi_header", [](const fs::path& f) { Put(f, "sgi_header.sgi", "in.sgi"); },
         {"render", "in.sgi", "-o", "out.png"}, kFailed,
         "in.sgi: not an OpenEXR, TIFF, PNG, JPEG, BMP, GIF, ICO, DPX or Targa file"},
        {"dpx_claiming_2_gib_of_user_data",
         [](const fs::path& f) { Put(f, "dpx_user_data.dpx", "in.dpx"); },
         {"render", "in.dpx", "-o", "out.png"}, kFailed,
         "in.dpx: the DPX header claims 2147483632 bytes of user data in a file of 2048"},
        {"rla_named_png", [](const fs::path& f) { Put(f, "rla_named.png", "in.png"); },
         {"render", "in.png", "-o", "out.png"}, kFailed,
         "in.png: not an OpenEXR, TIFF, PNG, JPEG, BMP, GIF, ICO, DPX or Targa file"},
        {"png_at_the_pixel_limit_in_16_bits",
         [](const fs::path& f) { Put(f, "at_limit.png", "in.png"); },
         {"render", "in.png", "-o", "out.png", "--max-memory", "4G"}, kFailed,
         "in.png: 16384x8192 with 4 channels takes 5656 MiB, more than the limit of 4096 MiB "
         "(--max-memory)"},
        // Allowed the memory, the lying header costs none: the buffer is not filled.
        {"png_at_the_pixel_limit_allowed_the_memory",
         [](const fs::path& f) { Put(f, "at_limit.png", "in.png"); },
         {"render", "in.png", "-o", "out.png", "--max-memory", "64G"}, kFailed, "in.png: "},
        {"tiff_of_64_channels", [](const fs::path& f) { Put(f, "wide.tif", "in.tif"); },
         {"render", "in.tif", "-o", "out.tif", "--max-memory", "256M"}, kFailed,
         "in.tif: 4096x4096 with 64 channels takes 368 MiB, more than the limit of 256 MiB "
         "(--max-memory)"},
        {"memory_limit_set_lower", WithDisc, RenderDisc({"--max-memory", "16K"}), kFailed,
         "in.png: 32x32 with 4 channels takes 73728 bytes, more than the limit of 16384 bytes"},
        {"read_over_the_time_limit", WithSlowPng,
         {"render", "in.png", "-o", "out.png", "--read-timeout", "0.001"}, kFailed,
         "in.png: reading took longer than 0.001 s (--read-timeout)"},
        // Outputs onto a full disk: one line, the previous OUT untouched, nothing partial.
        FullDiskRow("full_disk_png", "png"),
        FullDiskRow("full_disk_tga", "tga"),
        FullDiskRow("full_disk_bmp", "bmp"),
        FullDiskRow("full_disk_fits", "fits"),
        FullDiskRow("full_disk_gif", "gif", {"--view", "matte"}),  // GIF keeps no matte
        FullDiskRow("full_disk_sgi", "sgi"),
        FullDiskRow("full_disk_heic", "heic"),
        FullDiskRow("full_disk_avif", "avif"),
        FullDiskRow("full_disk_jpeg", "jpg"),
        FullDiskRow("full_disk_jp2", "jp2"),
        FullDiskRow("full_disk_j2k", "j2k"),
        FullDiskRow("full_disk_exr", "exr"),
        FullDiskRow("full_disk_tiff", "tif"),
        FullDiskRow("full_disk_dpx", "dpx"),
        FullDiskRow("full_disk_hdr", "hdr"),
        FullDiskRow("full_disk_pnm", "ppm"),
        FullDiskRow("full_disk_iff", "iff"),
        FullDiskRow("full_disk_rla", "rla"),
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
        // Headers that lie, refused from their bytes before a reader allocates what
        // they claim while it opens.
        Crafted("gif_row_far_down", crafted::GifRowFarDown, "in.gif", {},
                "in.gif: 40000x40000 is more than the limit of 134217728 pixels (--max-pixels)"),
        Crafted("gif_row_far_down_allowed_the_pixels", crafted::GifRowFarDown, "in.gif",
                {"--max-pixels", "2000000000", "--max-memory", "1000G"},
                "in.gif: 40000x40000 is more than OpenImageIO's GIF reader can hold"),
        Crafted("gif_claiming_a_huge_screen", crafted::GifClaimingAHugeScreen, "in.gif", {},
                "in.gif: 20000x20000 is more than the limit of 134217728 pixels"),
        Crafted("progressive_jpeg_claiming_a_huge_frame",
                crafted::ProgressiveJpegClaimingAHugeFrame, "in.jpg", {},
                "in.jpg: 30000x30000 is more than the limit of 134217728 pixels"),
        Crafted("progressive_jpeg_claiming_a_huge_frame_allowed_the_pixels",
                crafted::ProgressiveJpegClaimingAHugeFrame, "in.jpg",
                {"--max-pixels", "1000000000", "--max-memory", "4G"},
                "in.jpg: 30000x30000 with 3 channels takes at least 10317 MiB, more than the "
                "limit of 4096 MiB (--max-memory)"),
        Crafted("rle_bmp_claiming_a_huge_frame", crafted::RleBmpClaimingAHugeFrame, "in.bmp", {},
                "in.bmp: 46000x46000 is more than the limit of 134217728 pixels"),
        Crafted("rle_bmp_of_32_bit_pixels", crafted::RleBmpOf32BitPixels, "in.bmp", {},
                "in.bmp: the BMP header claims run-length coded pixels of 32 bits"),
        Crafted("exr_attribute_claiming_2_gib", crafted::ExrAttributeClaimingGigabytes, "in.exr",
                {}, "in.exr: the OpenEXR header is cut short"),
        // Files cut short: what the reader could not read fails the frame.
        Crafted("jpeg_cut_in_half", crafted::JpegCutInHalf, "in.jpg", {},
                "in.jpg: pixel data is missing: JPEG error: Premature end of JPEG file"),
        Crafted("progressive_jpeg_cut_in_half", crafted::ProgressiveJpegCutInHalf, "in.jpg", {},
                "in.jpg: pixel data is missing: JPEG error: Premature end of JPEG file"),
        Crafted("tiff_cut_at_30_percent", crafted::TiffCutAt30Percent, "in.tif", {},
                "in.tif: pixel data is missing: TIFFRead"),
        Crafted("gif_cut_in_its_last_frame", crafted::GifCutInItsLastFrame, "in.gif", {},
                "in.gif: pixel data is missing: GIF read error"),
        Crafted("dpx_cut_in_half", crafted::DpxCutInHalf, "in.dpx", {},
                "in.dpx: pixel data is missing: the file holds 20480 of the "),
        // Not bad input: libjpeg's warning of stray bytes leaves every pixel decoded.
        {"jpeg_with_stray_bytes_renders",
         [](const fs::path& f) { crafted::JpegWithStrayBytes(f / "in.jpg"); },
         {"render", "in.jpg", "-o", "out.png", "-q"},
         0,
         "",
         "out.png"},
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
             // Frames 1 and 3 exist and 2 does not. Frame 1 could be rendered before the gap is
             // met, yet the row allows no new file at all, so a leftover out.0001.png would fail
             // it.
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
             WithDisc(f);
             // A regular file stands where the output's folder should be. The path `file` does
             // exist, so a check for existence alone would not catch this case.
             Write(f / "file", "a regular file\n");
         },
         {"render", "in.png", "-o", "file/out.png"},
         kFailed,
         "file/out.png: cannot "},
        {"output_is_a_folder",
         [](const fs::path& f) {
             WithDisc(f);
             // OUT's name is taken by an empty folder, which must still be there, and still empty,
             // after the refusal.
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
             // The same fixture as in WithPlantedPlugin, but here --plugin names it, so the
             // command does examine it and must reject it for what it contains.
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
        // Not bad input: without /proc the command writes through a private folder.
        {"no_proc_render_with_a_named_plugin", WithDisc,
         RenderDisc({"--plugin", MATTRIM_PLUGIN}), 0, "", "out.png", true},
        // Not bad input: NaN and infinity in float alpha render, and stay where they are.
        {"nan_and_infinite_alpha_render",
         [](const fs::path& f) { Put(f, "nan_alpha.exr", "in.exr"); },
         {"render", "in.exr", "-o", "out.exr", "--choke", "1", "-q"},
         0,
         "",
         "out.exr",
         false,
         ExpectFiniteAwayFromTheBadPixels},
        // Nor is finite alpha near the float limit: it saturates, never inverts.
        {"huge_float_alpha_saturates",
         [](const fs::path& f) { Put(f, "huge_alpha.exr", "in.exr"); },
         {"render", "in.exr", "-o", "out.exr", "--choke", "5", "-q"},
         0,
         "",
         "out.exr",
         false,
         ExpectTheBlockStaysOpaque},
    };
    return rows;
}

// Pixels of the NaN fixture farther than this from its two non-finite pixels, (2, 2)
// and (29, 29), lie beyond the reach of Choke Matte 1's two blur passes.
constexpr int kFarEnough = 6;

// Reads the render back and checks it pixel by pixel outside a square around each bad input pixel.
// Colour there must be finite, and alpha must also lie from 0 to 1. Nothing is asserted inside the
// squares, where non-finite values may spread.
void ExpectFiniteAwayFromTheBadPixels(const fs::path& path) {
    OIIO::ImageBuf out(path.string());
    // Forces the read now and converts to float, so that an unreadable file is reported here with
    // the library's own message. A failed ASSERT leaves this helper only; the test body goes on to
    // compare the folder.
    ASSERT_TRUE(out.read(0, 0, true, OIIO::TypeDesc::FLOAT)) << out.geterror();
    const OIIO::ImageSpec& spec = out.spec();
    // getpixel writes as many values as the image has channels, so this must hold before the array
    // of four below is filled.
    ASSERT_EQ(spec.nchannels, 4);
    int checked = 0;
    // Starts at the spec's own origin, not at 0, because an OpenEXR data window can begin
    // elsewhere and getpixel takes those same coordinates.
    for (int y = spec.y; y < spec.y + spec.height; ++y) {
        for (int x = spec.x; x < spec.x + spec.width; ++x) {
            // Both distances must be within 6 for a pixel to be skipped, which makes a square.
            // Around (2, 2) it covers 0 to 8 each way once cut off at the frame's corner, that is
            // 81 pixels.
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
    // Keeps the test from passing on an empty or tiny image, where the loop would assert nothing.
    // A 32 x 32 frame leaves 1024 - 2 * 81 = 862 pixels to check.
    EXPECT_GT(checked, 500);
}

// Alpha 3e38 over the block (8..23 both ways): at Choke Matte 5 its middle stays
// opaque, and every alpha is a number from 0 to 1.
void ExpectTheBlockStaysOpaque(const fs::path& path) {
    OIIO::ImageBuf out(path.string());
    ASSERT_TRUE(out.read(0, 0, true, OIIO::TypeDesc::FLOAT)) << out.geterror();
    float pixel[4];
    // Four points on the diagonal around the block's centre, each at least 6 pixels inside its
    // edges. The comparison with 1.0f is exact: a saturated alpha lands on 1, while an overflow
    // that ended as NaN or 0 would fail.
    for (int at : {14, 15, 16, 17}) {
        out.getpixel(at, at, pixel);
        EXPECT_EQ(pixel[3], 1.0f) << "at " << at << "," << at;
    }
    const OIIO::ImageSpec& spec = out.spec();
    for (int y = spec.y; y < spec.y + spec.height; ++y) {
        for (int x = spec.x; x < spec.x + spec.width; ++x) {
            out.getpixel(x, y, pixel);
            // Written as two comparisons that must be true, so NaN fails as well: any ordered
            // comparison with it is false.
            EXPECT_TRUE(pixel[3] >= 0.0f && pixel[3] <= 1.0f)
                << pixel[3] << " at " << x << "," << y;
        }
    }
}

// Gives each row a root folder with `work`, where the command runs and which is compared, and
// `logs` beside it. SetUp only creates them; the row's own layout happens in the test body, and
// TearDown undoes mounts before deleting anything.
class BadInput : public testing::TestWithParam<Row> {
protected:
    void SetUp() override {
        // The process id keeps test processes running side by side apart, and the row's name does
        // the same for rows within one process.
        root_ = fs::path(testing::TempDir()) /
                ("mattrim-bad-input-" + std::to_string(getpid()) + "-" + GetParam().name);
        // A failed row leaves its folder behind, and process ids come round again, so an old
        // folder of this name is cleared first. Leftover files would otherwise make copy_file
        // throw.
        fs::remove_all(root_);
        fs::create_directories(root_ / "work");
        // Kept outside `work`, so files written here are never taken for something the command
        // left in its folder.
        fs::create_directories(root_ / "logs");
    }
    // Runs even when the body stopped early at an ASSERT or a skip, or when googletest caught an
    // exception from the layout.
    void TearDown() override {
        // Must precede remove_all, because a folder that is still a mount point cannot be removed.
        // MNT_DETACH takes the mount out of the tree even if something still holds it open.
        for (const fs::path& mounted : g_mounts) umount2(mounted.c_str(), MNT_DETACH);
        // The list is shared by all rows, so it is emptied here; otherwise later rows would try to
        // unmount the same paths again.
        g_mounts.clear();
        // The folder of a failed row stays on disk. For a full-disk row the contents of `full` are
        // gone all the same, since they lived in the tmpfs.
        if (!HasFailure()) fs::remove_all(root_);
    }
    fs::path root_;
};

TEST_P(BadInput, FailsCleanlyAndLosesNothing) {
    const Row& row = GetParam();
    // Checked before the layout, so a skipped row has created nothing beyond its empty folders.
    // Rows that run with /proc mounted are not affected.
    if (row.without_proc && !kRunsWithoutProc) {
        GTEST_SKIP() << "without /proc the sanitizer runtime reports errors that are not there";
    }
    const fs::path work = root_ / "work";
    row.lay_out(work);
    // Taken after the layout and right before the run, so the fixtures and any previous OUT belong
    // to the state that must survive.
    const Snapshot before = Take(work);

    const Outcome o = RunCommand(work, root_ / "logs", row.args, row.without_proc);

    // EXPECT and not ASSERT: with a wrong status the checks of the folder and memory can still
    // report what else went wrong.
    EXPECT_EQ(o.status, row.status) << o.error;
    Snapshot after = Take(work);
    if (row.made) {
        EXPECT_EQ(after.count(row.made), 1u) << row.made << " was not written";
        // The existence check is repeated because the EXPECT above does not stop the test, and the
        // row's check would then open a missing file.
        if (after.count(row.made) && row.check) row.check(work / row.made);
        // With the one permitted file removed from the second snapshot, the comparison below
        // demands the same of both kinds of row: nothing else new, changed or gone.
        after.erase(row.made);
    } else {
        // Decoders may print on their own (libpng does); the command says one line.
        const std::vector<std::string> ours = LinesOfTheCommand(o.error);
        // This one has to stop the test, as ours[0] is read next and would not exist if the
        // command had said nothing. The folder and memory checks are then not reached for this
        // row.
        ASSERT_EQ(ours.size(), 1u) << o.error;
        EXPECT_NE(ours[0].find(row.message), std::string::npos)
            << "wanted: " << row.message << "\ngot:    " << ours[0];
    }
    // Changes gives text, so a mismatch prints what it found instead of a bare false; the empty
    // string means the snapshots agree.
    EXPECT_EQ(Changes(before, after), "");
    // This is what proves a refusal came before the allocation. For
    // png_at_the_pixel_limit_allowed_the_memory, --max-memory 64G admits an image put at 5656 MiB,
    // and the peak must still stay under 1048576 KB, or 1 GiB.
    EXPECT_LT(o.max_resident_kb, kMaxResidentKb);
}

// Names each test after its row instead of its index, as in
// Rows/BadInput.FailsCleanlyAndLosesNothing/choke_nan, so a filter for one row keeps working when
// others are added or moved.
INSTANTIATE_TEST_SUITE_P(Rows, BadInput, testing::ValuesIn(Rows()),
                         [](const testing::TestParamInfo<Row>& info) { return info.param.name; });

}  // namespace
