// The texts and ranges frei0r hosts are told when Mattrim.lmx cannot load come from
// the effect's compiled-in table; they must say what the loaded plug-in says.
#include "frei0r/catalog.h"

#include <gtest/gtest.h>

namespace {

TEST(Catalog, CompiledInEqualsWhatTheLoadedEffectDeclares) {
    auto plugin = lumetra::Plugin::load(MATTRIM_LMX);
    lumetra::Instance probe(plugin);
    const Catalog loaded = CatalogFromEffect(*plugin, probe.params());
    const Catalog built_in = CatalogFromStringTable();

    EXPECT_EQ(built_in.name, loaded.name);
    EXPECT_EQ(built_in.explanation, loaded.explanation);
    EXPECT_EQ(built_in.choke_name, loaded.choke_name);
    EXPECT_EQ(built_in.choke_explanation, loaded.choke_explanation);
    EXPECT_EQ(built_in.view_name, loaded.view_name);
    EXPECT_EQ(built_in.view_explanation, loaded.view_explanation);
    EXPECT_EQ(built_in.choke_scale.slider_min, loaded.choke_scale.slider_min);
    EXPECT_EQ(built_in.choke_scale.slider_max, loaded.choke_scale.slider_max);
    EXPECT_EQ(built_in.choke_scale.valid_min, loaded.choke_scale.valid_min);
    EXPECT_EQ(built_in.choke_scale.valid_max, loaded.choke_scale.valid_max);
    EXPECT_EQ(built_in.choke_default, loaded.choke_default);
    EXPECT_EQ(built_in.view_default, loaded.view_default);
    // Not both empty: the effect's own words reached each side.
    EXPECT_FALSE(loaded.name.empty());
    EXPECT_FALSE(loaded.explanation.empty());
    EXPECT_LT(loaded.choke_scale.valid_min, loaded.choke_scale.valid_max);
}

}  // namespace
