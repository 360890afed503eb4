// Encoding an image into OUT with every byte that reaches the disk checked here:
// writers that take a descriptor write through one this command owns; the others
// write into memory, which is then copied out. No writer is trusted to report a
// full disk.
#pragma once

#include <OpenImageIO/imageio.h>

#include <functional>
#include <string>

// Refuses, as bad usage, a format whose "file" is not one (a terminal, nothing), and
// one this platform cannot write safely.
void CheckFileFormat(const std::string& path, const OIIO::ImageOutput& writer);

// Encodes into `path`, whole or not at all: encode(writer, name) gets a writer for
// OUT's format, already pointed at where its bytes go, and the name to open it with
// (OUT's own name where the writer takes a descriptor), and throws Failure naming
// the file on error. Throws Failure naming the file for a write that failed. The
// file gets its name after `complete` returns, which may throw to leave nothing.
void WriteEncoded(
    const std::string& path,
    const std::function<void(OIIO::ImageOutput& writer, const std::string& name)>& encode,
    const std::function<void()>& complete = [] {});
