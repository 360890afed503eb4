// The effect's library natively: dlopen, and the descriptor from its ".lmx_pipl" section.
#include <dlfcn.h>
#include <fcntl.h>
#include <gelf.h>
#include <libelf.h>
#include <unistd.h>

#include <cstring>

#include "tests/windows/effect_module.h"

namespace {

// Takes the descriptor from the library's file with libelf, then loads the same file with dlopen
// and looks up names with dlsym. OpenEffectModule reads before it loads, so a file without the
// section fails before any of its code can run. The handle stays in the module until
// CloseEffectModule, and a pointer from FindEntryPoint is good only that long.
bool ReadDescriptorSection(const std::string& path, std::vector<uint8_t>* bytes,
                           std::string* error) {
    // libelf wants its version agreed on before elf_begin.
    elf_version(EV_CURRENT);
    const int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) {
        *error = path + ": " + std::strerror(errno);
        return false;
    }
    Elf* elf = elf_begin(fd, ELF_C_READ, nullptr);
    size_t names = 0;
    bool found = false;
    // A file that libelf cannot read as ELF skips the loop and ends in the same "no section"
    // message.
    if (elf != nullptr && elf_getshdrstrndx(elf, &names) == 0) {
        for (Elf_Scn* s = elf_nextscn(elf, nullptr); s != nullptr && !found;
             s = elf_nextscn(elf, s)) {
            GElf_Shdr shdr;
            if (gelf_getshdr(s, &shdr) == nullptr) continue;
            const char* name = elf_strptr(elf, names, shdr.sh_name);
            Elf_Data* data = elf_getdata(s, nullptr);
            if (name == nullptr || std::strcmp(name, ".lmx_pipl") != 0 || data == nullptr) continue;
            const auto* p = static_cast<const uint8_t*>(data->d_buf);
            // The bytes are copied because elf_end frees libelf's buffer.
            bytes->assign(p, p + data->d_size);
            found = true;
        }
    }
    // Released before the descriptor it reads from is closed.
    if (elf != nullptr) elf_end(elf);
    close(fd);
    if (!found) *error = path + ": no .lmx_pipl section";
    return found;
}

}  // namespace

bool OpenEffectModule(const std::string& path, EffectModule* module, std::string* error) {
    if (!ReadDescriptorSection(path, &module->descriptor, error)) return false;
    // RTLD_NOW resolves functions at load, so a missing one fails here with a message and not at
    // its first call.
    module->library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module->library == nullptr) {
        *error = dlerror();
        return false;
    }
    return true;
}

EffectMainFn FindEntryPoint(const EffectModule& module, const std::string& name,
                            std::string* error) {
    void* symbol = dlsym(module.library, name.c_str());
    if (symbol == nullptr) *error = "no export " + name;
    return reinterpret_cast<EffectMainFn>(symbol);
}

void CloseEffectModule(EffectModule* module) {
    // The handle is null after a failed load or an earlier close; both make this a no-op.
    if (module->library != nullptr) dlclose(module->library);
    module->library = nullptr;
}
