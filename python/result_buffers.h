// Memory for result arrays, kept when an array dies for the next result of its size.
#pragma once

#include <pybind11/numpy.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace py = pybind11;

// Idle result memory, so a loop that renders frame after frame and drops the old
// results writes each one on pages already mapped: a new array of more than 32 MiB
// (a 4K frame of 16 bits or float) is fresh memory, which the kernel clears page by
// page as the render first writes it.
struct ResultBuffers {
    explicit ResultBuffers(int64_t most) : most_bytes(most) {}
    ~ResultBuffers();

    struct Buffer {
        size_t bytes;
        void* data;  // std::malloc's
    };
    std::mutex mutex;
    std::vector<Buffer> idle;  // oldest first
    int64_t idle_bytes = 0;
    int64_t most_bytes;  // idle buffers hold no more than this
};

// A new C-contiguous array of `dtype` and `shape`, on an idle buffer of its size or
// on new memory, which goes back to `buffers` once the array and every view of it are
// gone (and `buffers` lives while they do). With the GIL held.
py::array ResultArray(const std::shared_ptr<ResultBuffers>& buffers, const py::dtype& dtype,
                      const std::vector<py::ssize_t>& shape);
