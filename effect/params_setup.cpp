// Parameter setup: the View popup, then the Choke Matte slider.
#include <cstring>

#include "effect/lifecycle.h"
#include "effect/parameters.h"
#include "effect/string_table.h"
#include "host/codes.h"
#include "host/param_def.h"

namespace {

// Appended at the end of the list.
constexpr int32_t kAppendParam = -1;

void DefineViewPopup(const HostInData* in_data, StringTableDesc* table, ParamDef& def) {
    def.param_type = PARAM_TYPE_POPUP;
    in_data->utils->strcpy(def.name, in_data->inter.get_string(table, STR_VIEW_NAME, 0, 0));
    def.u.popup.value = kViewDefault;
    def.u.popup.num_choices = kViewChoiceCount;
    def.u.popup.default_value = kViewDefault;
    // The host keeps the text alive; the pointer is handed on, not copied.
    def.u.popup.choices = in_data->inter.get_string(table, STR_VIEW_CHOICES, 0, 0);
}

void DefineChokeSlider(const HostInData* in_data, StringTableDesc* table, ParamDef& def) {
    def.param_type = PARAM_TYPE_FIXED_SLIDER;
    in_data->utils->strcpy(def.name, in_data->inter.get_string(table, STR_CHOKE_NAME, 0, 0));
    FixedSliderDef& slider = def.u.slider;
    slider.value_str[0] = '\0';
    slider.value_desc[0] = '\0';
    slider.valid_min = kChokeValidMin;
    slider.valid_max = kChokeValidMax;
    slider.slider_min = kChokeSliderMin;
    slider.slider_max = kChokeSliderMax;
    slider.default_value = kChokeDefault;
    slider.value = kChokeDefault;
    slider.precision = kChokePrecision;
    slider.display_flags = 0;
}

}  // namespace

// One record serves both parameters and is cleared once: add_param copies it.
int32_t ParamsSetup(HostInData* in_data, HostOutData* out_data) {
    StringTableDesc* table = GlobalBlockOf(in_data->global_data)->string_table;
    ParamDef def;
    std::memset(&def, 0, sizeof def);

    DefineViewPopup(in_data, table, def);
    int32_t err = in_data->inter.add_param(in_data->effect_ref, kAppendParam, &def);
    if (err != ERR_NONE) return err;

    DefineChokeSlider(in_data, table, def);
    err = in_data->inter.add_param(in_data->effect_ref, kAppendParam, &def);
    if (err == ERR_NONE) out_data->num_params = kParamCount;
    return err;
}
