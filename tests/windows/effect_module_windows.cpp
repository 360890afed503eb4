// The effect's DLL as the Windows host loads it: LoadLibrary, the descriptor through
// FindResourceEx, the version record through the version API, the entry point by
// name and by ordinal.
#include <windows.h>

#include <string>

#include "resources/version_info.h"
#include "tests/windows/effect_module.h"

namespace {

// Checks the DLL's version record from the file, loads the DLL, copies its descriptor resource and
// resolves the entry point. CheckVersionRecord needs only the path, while ReadDescriptor and
// FindEntryPoint need the loaded module, which fixes the order in OpenEffectModule. A failure
// comes back as false or null with a message, and the steps that fail in a system call build
// theirs with LastError.
constexpr WORD kDescriptorLanguage = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);

// Reads the thread's last error, so it has to follow the failing call before another API call can
// replace the code.
std::string LastError(const std::string& what) {
    return what + " failed with error " + std::to_string(GetLastError());
}

bool ReadDescriptor(HMODULE library, std::vector<uint8_t>* bytes, std::string* error) {
    HRSRC found = FindResourceExA(library, MATTRIM_DESCRIPTOR_TYPE,
                                  MAKEINTRESOURCEA(MATTRIM_DESCRIPTOR_ID), kDescriptorLanguage);
    if (found == nullptr) {
        *error = LastError("FindResourceEx of the descriptor");
        return false;
    }
    const DWORD size = SizeofResource(library, found);
    // The pointer leads into the loaded module and needs no release of its own, but it ends with
    // FreeLibrary. Hence the copy below.
    const void* data = LockResource(LoadResource(library, found));
    if (data == nullptr) {
        *error = LastError("LoadResource of the descriptor");
        return false;
    }
    const auto* p = static_cast<const uint8_t*>(data);
    bytes->assign(p, p + size);
    return true;
}

// A missing key and an empty value both give an empty string, so the caller reports a missing one
// as is "". The value lies inside `info` and is copied on return.
std::string Query(const std::vector<uint8_t>& info, const std::string& key) {
    void* value = nullptr;
    UINT length = 0;
    if (!VerQueryValueA(info.data(), key.c_str(), &value, &length) || length == 0) return {};
    return static_cast<const char*>(value);
}

bool CheckVersionRecord(const std::string& path, std::string* error) {
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeA(path.c_str(), &handle);
    std::vector<uint8_t> info(size);
    // A size of 0 means the file has no readable version record; the test comes first so that no
    // empty buffer is passed on.
    if (size == 0 || !GetFileVersionInfoA(path.c_str(), 0, size, info.data())) {
        *error = LastError("GetFileVersionInfo");
        return false;
    }
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    // The path "\\" names the root block, which is the fixed part.
    if (!VerQueryValueA(info.data(), "\\", reinterpret_cast<void**>(&fixed), &length) ||
        length < sizeof *fixed) {
        *error = "version record without its fixed part";
        return false;
    }
    const DWORD ms = MAKELONG(MATTRIM_VERSION_MINOR, MATTRIM_VERSION_MAJOR);
    const DWORD ls = MAKELONG(MATTRIM_VERSION_BUILD, MATTRIM_VERSION_PATCH);
    if (fixed->dwSignature != VS_FFI_SIGNATURE || fixed->dwFileVersionMS != ms ||
        fixed->dwFileVersionLS != ls || fixed->dwProductVersionMS != ms ||
        fixed->dwProductVersionLS != ls || fixed->dwFileType != VFT_DLL) {
        *error = "version record: wrong fixed part";
        return false;
    }
    // The full path of a value is this prefix and its key, with the string table's language and
    // code page in between.
    const std::string table = "\\StringFileInfo\\" MATTRIM_STRING_TABLE "\\";
    const std::pair<const char*, const char*> strings[] = {
        {"OriginalFilename", MATTRIM_ORIGINAL_FILENAME},
        {"ProductName", MATTRIM_PRODUCT_NAME},
        {"FileVersion", MATTRIM_VERSION_TEXT},
    };
    for (const auto& [key, expected] : strings) {
        const std::string got = Query(info, table + key);
        if (got != expected) {
            *error = std::string("version record: ") + key + " is \"" + got + "\"";
            return false;
        }
    }
    return true;
}

}  // namespace

bool OpenEffectModule(const std::string& path, EffectModule* module, std::string* error) {
    // Done before LoadLibrary, so a DLL with a wrong record is refused before its DllMain runs.
    if (!CheckVersionRecord(path, error)) return false;
    HMODULE library = LoadLibraryA(path.c_str());
    if (library == nullptr) {
        *error = LastError("LoadLibrary of " + path);
        return false;
    }
    // Stored before the descriptor is read: if that fails, CloseEffectModule can still free the
    // library.
    module->library = library;
    return ReadDescriptor(library, &module->descriptor, error);
}

EffectMainFn FindEntryPoint(const EffectModule& module, const std::string& name,
                            std::string* error) {
    HMODULE library = static_cast<HMODULE>(module.library);
    FARPROC by_name = GetProcAddress(library, name.c_str());
    // GetProcAddress takes an ordinal in the low word of its name pointer.
    FARPROC by_ordinal = GetProcAddress(library, MAKEINTRESOURCEA(1));
    // Null is tested separately, because two failed lookups would compare equal.
    if (by_name == nullptr || by_name != by_ordinal) {
        *error = "export " + name + " is not ordinal 1";
        return nullptr;
    }
    // FARPROC takes no arguments; going through void (*)() says the cast is meant.
    return reinterpret_cast<EffectMainFn>(reinterpret_cast<void (*)()>(by_name));
}

void CloseEffectModule(EffectModule* module) {
    if (module->library != nullptr) FreeLibrary(static_cast<HMODULE>(module->library));
    module->library = nullptr;
}
