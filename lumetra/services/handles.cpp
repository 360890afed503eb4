// Handles: zeroed blocks owned by the host, each reached through a pointer the host keeps.
#include "services/handles.h"

#include <cstdlib>
#include <string>

#include "lumetra/host_errors.h"
#include "services/call_context.h"

namespace lumetra {

// Allocates, frees and finally sweeps up the memory blocks a plug-in requests from the host. A
// handle is the address of the slot inside a HandleBlock, and the plug-in's handles map owns that
// record until it is disposed or swept. The map and its live count change together under the
// plug-in's mutex.
Handle HostNewHandle(uint64_t size) {
    return Serve<Handle>(nullptr, nullptr, [&](CallContext& ctx) -> Handle {
        if (Injected(ctx, HostCall::NewHandle)) return nullptr;
        if (size > kMaxHandleSize) {
            Refuse(ctx, kHostErrOutOfMemory,
                   "new_handle: " + std::to_string(size) + " bytes is more than the host gives");
            return nullptr;
        }
        // A size of zero still allocates one byte, so success gives a real block and null is left
        // to mean failure.
        void* block = std::calloc(1, size ? size_t(size) : 1);
        if (!block) return nullptr;
        auto record = std::make_unique<HandleBlock>(HandleBlock{block, block, size});
        Handle handle = &record->slot;
        Plugin::State& plugin = *ctx.plugin;
        std::lock_guard lock(plugin.mutex);
        plugin.handles.emplace(handle, std::move(record));
        ++plugin.handles_alive;
        return handle;
    });
}

int32_t HostDisposeHandle(Handle handle) {
    return ServeCode([&](CallContext& ctx) -> int32_t {
        if (int32_t code = Injected(ctx, HostCall::DisposeHandle)) return code;
        Plugin::State& plugin = *ctx.plugin;
        std::unique_ptr<HandleBlock> record;
        {
            std::lock_guard lock(plugin.mutex);
            // The handle is only compared as a key and never dereferenced, so a stray pointer or a
            // second dispose simply finds nothing.
            auto it = plugin.handles.find(handle);
            if (it != plugin.handles.end()) {
                record = std::move(it->second);
                plugin.handles.erase(it);
                --plugin.handles_alive;
            }
        }
        // Faults are reported after the lock is released, since the same mutex guards the
        // plug-in's fault list.
        if (!record) {
            ReportFault(plugin, "dispose_handle: not a live handle of this plug-in");
            return Refuse(ctx, kHostErrNotFound, "dispose_handle: not a live handle");
        }
        if (record->slot != record->block) {
            ReportFault(plugin, "dispose_handle: the handle's block pointer was overwritten");
        }
        std::free(record->block);
        return 0;
    });
}

void ReleaseLeftoverHandles(Plugin::State& plugin) {
    std::map<Handle, std::unique_ptr<HandleBlock>> left;
    {
        std::lock_guard lock(plugin.mutex);
        // Taking the whole map at once keeps the lock short and leaves the reporting and freeing
        // outside it.
        left.swap(plugin.handles);
        plugin.handles_alive = 0;
    }
    for (auto& [handle, record] : left) {
        ReportFault(plugin, "handle of " + std::to_string(record->size) + " bytes never disposed");
        std::free(record->block);
    }
}

}  // namespace lumetra
