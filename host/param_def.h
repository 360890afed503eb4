// ParamDef: one parameter's definition and current value, 176 bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/types.h"
#include "host/world.h"

// Describes a parameter as one record of fixed size: a common head, then a union whose meaningful
// member depends on param_type. The same record serves both ways, passed to add_param to define a
// parameter and filled by checkout_param to give its value. Code must look at the type before it
// reads the union.
constexpr int kParamNameSize = 32;
constexpr int kSliderTextSize = 32;

struct LayerDef {
    EffectWorld world;
};

// The choices are one string, so num_choices has to agree with its separators: "A|B" holds two
// entries, with values 1 and 2, and 0 names none.
struct PopupDef {
    int32_t value;  // counted from 1
    // The two 16-bit fields together fill 0x3C to 0x3F, so the pointer after them falls on 0x40
    // without padding.
    int16_t num_choices;
    int16_t default_value;
    const char* choices;  // entries separated by "|"
};

// Its fields take 92 bytes, 0x38 to 0x93 in ParamDef, less than the union's full size.
struct FixedSliderDef {
    Fixed value;
    char value_str[kSliderTextSize];
    char value_desc[kSliderTextSize];
    Fixed valid_min;
    Fixed valid_max;
    Fixed slider_min;
    Fixed slider_max;
    Fixed default_value;
    int16_t precision;
    int16_t display_flags;
};

union ParamValuePart {
    LayerDef layer;
    PopupDef popup;
    FixedSliderDef slider;
    // Sets the union's size whichever member is in use: the 56-byte head and these 120 bytes make
    // 176.
    uint8_t bytes[0x78];
};

struct ParamDef {
    int32_t id;
    int32_t ui_flags;
    int16_t ui_width;
    int16_t ui_height;
    int32_t param_type;
    char name[kParamNameSize];
    int32_t flags;
    // Fills 0x34 to 0x37, so the union, which holds pointers, starts on a multiple of 8.
    int32_t reserved_34;
    ParamValuePart u;
};

static_assert(sizeof(ParamDef) == 176);
static_assert(offsetof(ParamDef, id) == 0x00);
static_assert(offsetof(ParamDef, ui_flags) == 0x04);
static_assert(offsetof(ParamDef, ui_width) == 0x08);
static_assert(offsetof(ParamDef, ui_height) == 0x0A);
static_assert(offsetof(ParamDef, param_type) == 0x0C);
static_assert(offsetof(ParamDef, name) == 0x10);
static_assert(offsetof(ParamDef, flags) == 0x30);
static_assert(offsetof(ParamDef, u) == 0x38);
static_assert(offsetof(ParamDef, u.popup.value) == 0x38);
static_assert(offsetof(ParamDef, u.popup.num_choices) == 0x3C);
static_assert(offsetof(ParamDef, u.popup.default_value) == 0x3E);
static_assert(offsetof(ParamDef, u.popup.choices) == 0x40);
static_assert(offsetof(ParamDef, u.slider.value) == 0x38);
static_assert(offsetof(ParamDef, u.slider.value_str) == 0x3C);
static_assert(offsetof(ParamDef, u.slider.value_desc) == 0x5C);
static_assert(offsetof(ParamDef, u.slider.valid_min) == 0x7C);
static_assert(offsetof(ParamDef, u.slider.valid_max) == 0x80);
static_assert(offsetof(ParamDef, u.slider.slider_min) == 0x84);
static_assert(offsetof(ParamDef, u.slider.slider_max) == 0x88);
static_assert(offsetof(ParamDef, u.slider.default_value) == 0x8C);
static_assert(offsetof(ParamDef, u.slider.precision) == 0x90);
static_assert(offsetof(ParamDef, u.slider.display_flags) == 0x92);
static_assert(offsetof(ParamDef, u.layer.world) == 0x38);
