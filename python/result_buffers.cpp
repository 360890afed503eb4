// Memory for result arrays.
#include "python/result_buffers.h"

#include <algorithm>
#include <cstdlib>
#include <new>

namespace {

// What a result's capsule holds: its memory, and where the memory goes back.
struct Lent {
    std::shared_ptr<ResultBuffers> buffers;
    ResultBuffers::Buffer buffer;
};

void* Take(ResultBuffers& buffers, size_t bytes) {
    std::lock_guard lock(buffers.mutex);
    const auto it = std::find_if(buffers.idle.begin(), buffers.idle.end(),
                                 [&](const ResultBuffers::Buffer& b) { return b.bytes == bytes; });
    if (it == buffers.idle.end()) return nullptr;
    void* data = it->data;
    buffers.idle.erase(it);
    buffers.idle_bytes -= int64_t(bytes);
    return data;
}

// The capsule's destructor, when the last view of a result is gone: its memory kept
// while the idle buffers have room, the oldest given up for it.
void GiveBack(void* capsule) {
    const std::unique_ptr<Lent> lent(static_cast<Lent*>(capsule));
    ResultBuffers& buffers = *lent->buffers;
    const ResultBuffers::Buffer buffer = lent->buffer;
    std::lock_guard lock(buffers.mutex);
    if (int64_t(buffer.bytes) > buffers.most_bytes) return std::free(buffer.data);
    while (buffers.idle_bytes + int64_t(buffer.bytes) > buffers.most_bytes) {
        buffers.idle_bytes -= int64_t(buffers.idle.front().bytes);
        std::free(buffers.idle.front().data);
        buffers.idle.erase(buffers.idle.begin());
    }
    try {
        buffers.idle.push_back(buffer);
        buffers.idle_bytes += int64_t(buffer.bytes);
    } catch (const std::bad_alloc&) {
        std::free(buffer.data);
    }
}

}  // namespace

ResultBuffers::~ResultBuffers() {
    for (const Buffer& b : idle) std::free(b.data);
}

py::array ResultArray(const std::shared_ptr<ResultBuffers>& buffers, const py::dtype& dtype,
                      const std::vector<py::ssize_t>& shape) {
    size_t bytes = size_t(dtype.itemsize());
    for (const py::ssize_t side : shape) bytes *= size_t(side);
    if (bytes == 0) return py::array(dtype, shape);
    auto lent = std::make_unique<Lent>(Lent{buffers, {bytes, Take(*buffers, bytes)}});
    void* const data = lent->buffer.data ? lent->buffer.data : std::malloc(bytes);
    if (!data) throw std::bad_alloc();
    lent->buffer.data = data;
    py::capsule base;
    try {
        base = py::capsule(lent.get(), GiveBack);
    } catch (...) {
        std::free(data);
        throw;
    }
    lent.release();  // the capsule's now, and GiveBack frees it
    return py::array(dtype, shape, data, base);
}
