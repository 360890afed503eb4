// What frei0r hosts are told about the filter and its two parameters.
#include "frei0r/catalog.h"

#include <cstdio>

#include "effect/identity.h"
#include "effect/parameters.h"
#include "effect/string_table.h"
#include "host/codes.h"
#include "lumetra/lumetra.h"

namespace {

// The effect's own words, however they were obtained.
struct EffectTexts {
    std::string name;
    std::string description;  // last line of the about text
    std::string view_name;
    std::string final_choice;
    std::string matte_choice;
    std::string choke_name;
    ChokeScale choke_scale;
    double choke_default;
    // The popup's number, counted from 1, not an index into its choices.
    int32_t view_default;
};

// Signed, so the two ends of a range read as directions: -10 and +10.
std::string Signed(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%+g", value);
    return text;
}

std::string Number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// Both sources end here, so hosts read the same wording whether the texts came from a loaded
// effect or from the string table.
Catalog MakeCatalog(const EffectTexts& t) {
    const ChokeScale& s = t.choke_scale;
    Catalog c;
    c.name = t.name;
    c.explanation = t.description;
    c.choke_name = t.choke_name;
    // The factor is the slider's whole width: from -10 to +10 it is 20, so p = 0.75 gives (0.75 -
    // 0.5) x 20 = 5. That 0.5 means no choke, and that 0 and 1 land on the slider's ends, holds
    // for a slider symmetric about zero; an uneven range would need another formula and text.
    c.choke_explanation = "0.5 is no choke, 0 is " + Signed(s.slider_min) + " and 1 is " +
                          Signed(s.slider_max) + ": " + t.choke_name + " = (p - 0.5) x " +
                          Number(s.slider_max - s.slider_min) +
                          ", to the nearest 1/65536; values past 0..1 reach " +
                          Signed(s.valid_min) + " to " + Signed(s.valid_max);
    c.view_name = t.matte_choice + " " + t.view_name;
    c.view_explanation = "on: " + t.view_name + " " + t.matte_choice +
                         " (the new matte as opaque gray); off: " + t.final_choice;
    c.choke_scale = s;
    c.choke_default = t.choke_default;
    c.view_default = t.view_default;
    return c;
}

// The last line of a text that is not empty.
std::string LastLine(std::string_view text) {
    // The lines are views into `text`, so the one returned is copied into a string: callers pass
    // temporaries that are gone after the call.
    const std::vector<std::string_view> lines = lumetra::Split(text, '\n');
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
        // Going backwards skips the empty piece after a final line break: "A\nB\n" gives "B". A
        // text without any filled line gives an empty string.
        if (!it->empty()) return std::string(*it);
    }
    return {};
}

// What the host shows of a table entry: its line breaks as the loaded effect's.
std::string TableText(int index) {
    // The line breaks are converted before LastLine sees the text, as it splits at '\n'.
    return lumetra::WithLineBreaks(lumetra::DisplayText(kStringTable.entries[index].text));
}

}  // namespace

Catalog CatalogFromEffect(lumetra::Plugin& plugin, const std::vector<lumetra::ParamInfo>& params) {
    const lumetra::ParamInfo& view = lumetra::DeclaredParam(params, PARAM_VIEW);
    const lumetra::ParamInfo& choke = lumetra::DeclaredParam(params, PARAM_CHOKE);
    // View values count from 1, so the value of the matte view is also the number of choices
    // needed. This has to come before the choices are indexed below.
    if (view.choices.size() < size_t(VIEW_MATTE)) {
        throw lumetra::Error("the effect's View popup has fewer than two choices");
    }
    EffectTexts t;
    t.name = plugin.descriptor().name;
    t.description = LastLine(plugin.about());
    t.view_name = view.name;
    t.final_choice = view.choices[VIEW_FINAL_OUTPUT - 1];
    t.matte_choice = view.choices[VIEW_MATTE - 1];
    t.choke_name = choke.name;
    // The braces fill ChokeScale by position: slider ends first, then the valid range.
    // CatalogFromStringTable uses the same order.
    t.choke_scale = {choke.slider_min, choke.slider_max, choke.valid_min, choke.valid_max};
    t.choke_default = choke.slider_default;
    t.view_default = view.popup_default;
    return MakeCatalog(t);
}

Catalog CatalogFromStringTable() {
    // This string has to stay a named local, because `choices` holds views into it until the texts
    // are copied below.
    const std::string choice_text = TableText(STR_VIEW_CHOICES);
    std::vector<std::string_view> choices = lumetra::Split(choice_text, '|');
    // Missing choices become empty views and extra ones are dropped, so both lookups below stay in
    // range; CatalogFromEffect throws on too few instead.
    choices.resize(VIEW_MATTE);
    EffectTexts t;
    t.name = std::string(lumetra::DisplayText(kDescriptorName));
    t.description = LastLine(TableText(STR_ABOUT));
    t.view_name = TableText(STR_VIEW_NAME);
    t.final_choice = std::string(choices[VIEW_FINAL_OUTPUT - 1]);
    t.matte_choice = std::string(choices[VIEW_MATTE - 1]);
    t.choke_name = TableText(STR_CHOKE_NAME);
    // The constants are fixed-point and are scaled to real values, the unit MakeCatalog prints.
    // The view default further down is a popup number and stays unscaled.
    t.choke_scale = {kChokeSliderMin * kFixedToReal, kChokeSliderMax * kFixedToReal,
                     kChokeValidMin * kFixedToReal, kChokeValidMax * kFixedToReal};
    t.choke_default = kChokeDefault * kFixedToReal;
    t.view_default = kViewDefault;
    return MakeCatalog(t);
}
