// The one Mattrim.lmx of the process, loaded through the stand-in host on first need.
#include "frei0r/shared_effect.h"

#include <exception>

#include "frei0r/messages.h"
#include "frei0r/plugin_location.h"

namespace {

SharedEffect Load() {
    SharedEffect effect;
    std::string path = PluginPath();
    try {
        effect.plugin = lumetra::Plugin::load(path, Report);
        // Parameter setup runs per instance; one throwaway instance lists the names.
        lumetra::Instance probe(effect.plugin);
        effect.catalog = CatalogFromEffect(*effect.plugin, probe.params());
        return effect;
    } catch (const std::exception& e) {
        effect.failure = e.what();
    } catch (...) {
        effect.failure = "unknown failure";
    }
    effect.plugin.reset();
    effect.failure = "cannot load the effect: " + effect.failure + " (put " + kPluginFileName +
                     " beside mattrim.so or set " + kPluginPathVariable + " to its path)";
    effect.catalog = CatalogFromStringTable();
    return effect;
}

}  // namespace

const SharedEffect& TheSharedEffect() {
    static const SharedEffect effect = Load();
    return effect;
}
