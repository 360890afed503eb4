// Encoding an image into OUT with every byte that reaches the disk checked here.
#include "output/image_output.h"

#include <OpenImageIO/filesystem.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "common/errors.h"
#include "common/library_output.h"
#include "common/listed.h"
#include "common/owned_fd.h"
#include "output/atomic_output.h"

namespace {

// Writers whose output is not a file: a terminal's escape codes, nothing at all.
constexpr const char* kNotFiles[] = {"term", "null"};

// Writers OpenImageIO 2.4 breaks through a proxy, which write by name instead: TIFF
// links its Exif directory as the first one, which readers then take for the
// image; OpenEXR writes no valid file of several parts.
constexpr const char* kBrokenThroughProxy[] = {"tiff", "openexr"};

// A writer's bytes onto a descriptor. A failed write is kept, not reported: some
// writers ignore it and others (libjpeg) end the process on it; the command reports
// it once the writer is done.
class DescriptorProxy final : public OIIO::Filesystem::IOProxy {
public:
    DescriptorProxy(const std::string& name, int fd) : IOProxy(name, Write), fd_(fd) {}
    const char* proxytype() const override { return "descriptor"; }
    size_t write(const void* buf, size_t size) override {
        const size_t written = pwrite(buf, size, m_pos);
        m_pos += int64_t(written);
        return written;
    }
    size_t pwrite(const void* buf, size_t size, int64_t offset) override {
        const char* bytes = static_cast<const char*>(buf);
        for (size_t done = 0; done < size && failure_ == 0;) {
            const ssize_t n = ::pwrite(fd_, bytes + done, size - done, offset + int64_t(done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) failure_ = n < 0 ? errno : ENOSPC;
            if (n > 0) done += size_t(n);
        }
        return size;
    }
    size_t read(void* buf, size_t size) override {
        const size_t got = pread(buf, size, m_pos);
        m_pos += int64_t(got);
        return got;
    }
    size_t pread(void* buf, size_t size, int64_t offset) override {
        const ssize_t n = ::pread(fd_, buf, size, offset);
        return n > 0 ? size_t(n) : 0;
    }
    size_t size() const override {
        struct stat info {};
        return fstat(fd_, &info) == 0 ? size_t(info.st_size) : 0;
    }
    int failure() const { return failure_; }

private:
    int fd_;
    int failure_ = 0;
};

constexpr const char* kSilentWriter = "the writer failed without saying why";

bool WritesByDescriptor(const OIIO::ImageOutput& writer) {
    return writer.supports("ioproxy") != 0 && !Listed(writer.format_name(), kBrokenThroughProxy);
}

using Encoder = std::function<void(OIIO::ImageOutput& writer, const std::string& name)>;

// The writer's name for the file is OUT's own, so whatever it decides from the
// extension (JPEG 2000 codestream or JP2 box, AVIF or HEIC) follows OUT.
void Encode(const std::string& path, const std::string& name, OIIO::Filesystem::IOProxy* proxy,
            const Encoder& encode) {
    auto writer = OIIO::ImageOutput::create(path);
    if (!writer) throw Failure(path + ": " + FirstLine(OIIO::geterror(), kSilentWriter));
    if (proxy && !writer->set_ioproxy(proxy)) {
        throw Failure(path + ": " + FirstLine(writer->geterror(), kSilentWriter));
    }
    encode(*writer, name);
}

// Copies all of `from` to `to`, every write checked.
void CopyChecked(const std::string& path, int from, int to) {
    std::vector<char> buffer(1 << 20);
    for (off_t at = 0;;) {
        const ssize_t got = pread(from, buffer.data(), buffer.size(), at);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) throw Failure(path + ": " + ErrnoReason(errno));
        if (got == 0) return;
        for (ssize_t done = 0; done < got;) {
            const ssize_t n = pwrite(to, buffer.data() + done, size_t(got - done), at + done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) throw Failure(path + ": " + ErrnoReason(n < 0 ? errno : ENOSPC));
            done += n;
        }
        at += got;
    }
}

}  // namespace

void CheckFileFormat(const std::string& path, const OIIO::ImageOutput& writer) {
    const std::string format = writer.format_name();
    if (Listed(format, kNotFiles)) {
        throw UsageError("-o '" + path + "': " + format + " output is not a file");
    }
    if (!WritesByDescriptor(writer) && access("/proc/self/fd", X_OK) != 0) {
        throw UsageError("-o '" + path + "': " + format +
                         " files can only be written safely where /proc is mounted");
    }
}

void WriteEncoded(const std::string& path, const Encoder& encode,
                  const std::function<void()>& complete) {
    const auto probe = OIIO::ImageOutput::create(path);
    const bool by_descriptor = probe && WritesByDescriptor(*probe);
    WriteAtomically(path, [&](int fd) {
        if (by_descriptor) {
            DescriptorProxy proxy(path, fd);
            const auto failed = [&] { return Failure(path + ": " + ErrnoReason(proxy.failure())); };
            try {
                Encode(path, path, &proxy, encode);
            } catch (const Failure&) {
                // The writer's own words about a failed write say less than errno.
                if (proxy.failure()) throw failed();
                throw;
            }
            if (proxy.failure()) throw failed();
            complete();
            return;
        }
        // In memory first: the disk only sees the copy, whose writes are checked.
        const int memory = memfd_create("mattrim-output", MFD_CLOEXEC);
        if (memory < 0) throw Failure(path + ": " + ErrnoReason(errno));
        const OwnedFd closer(memory);
        WithNameFor(memory, path,
                    [&](const std::string& name) { Encode(path, name, nullptr, encode); });
        CopyChecked(path, memory, fd);
        complete();
    });
}
