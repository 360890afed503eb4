// Numbers that cross the boundary: selectors, error codes, flags, tags, parameter indexes.
#pragma once

#include <cstdint>

enum Command : int32_t {
    CMD_ABOUT = 0,
    CMD_GLOBAL_SETUP = 1,
    CMD_GLOBAL_SETDOWN = 3,
    CMD_PARAMS_SETUP = 4,
    CMD_RENDER = 11,
    CMD_PRE_RENDER = 23,
    CMD_REGION_RENDER = 24,
};

constexpr int32_t kLastCommand = 24;

enum ErrorCode : int32_t {
    ERR_NONE = 0,
    ERR_OUT_OF_MEMORY = 4,
    ERR_MISSING_SUITE = 13,
    ERR_HOST_CALLBACK = 516,
};

// out_flags
constexpr uint32_t OUT_FLAG_USE_OUTPUT_EXTENT = 0x00000040;
constexpr uint32_t OUT_FLAG_DISPLAY_ERROR_MESSAGE = 0x00000100;
constexpr uint32_t OUT_FLAG_DEEP_COLOR = 0x02000000;
// out_flags2
constexpr uint32_t OUT_FLAG2_REVEALS_ZERO_ALPHA = 0x00000080;
constexpr uint32_t OUT_FLAG2_REGION_RENDER = 0x00000400;
constexpr uint32_t OUT_FLAG2_FLOAT_COLOR = 0x00001000;

// Tag bytes in memory order spell the name; values are the little-endian words.
constexpr uint32_t FourBytesLE(char a, char b, char c, char d) {
    return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 |
           uint32_t(uint8_t(d)) << 24;
}
// Descriptor codes: the word's most significant byte is the first character, so a
// little-endian file holds the characters reversed.
constexpr uint32_t FourCharCode(const char* code) {
    return uint32_t(uint8_t(code[0])) << 24 | uint32_t(uint8_t(code[1])) << 16 |
           uint32_t(uint8_t(code[2])) << 8 | uint32_t(uint8_t(code[3]));
}

constexpr uint32_t PIXEL_FORMAT_8 = FourBytesLE('a', 'r', 'g', 'b');
constexpr uint32_t PIXEL_FORMAT_16 = FourBytesLE('l', 'm', '1', '6');
constexpr uint32_t PIXEL_FORMAT_FLOAT = FourBytesLE('l', 'm', '3', '2');
static_assert(PIXEL_FORMAT_8 == 0x62677261);

enum ParamType : int32_t {
    PARAM_TYPE_LAYER = 0,
    PARAM_TYPE_FIXED_SLIDER = 2,
    PARAM_TYPE_POPUP = 7,
};

enum ParamIndex : int32_t {
    PARAM_INPUT = 0,
    PARAM_VIEW = 1,
    PARAM_CHOKE = 2,
    PARAM_COUNT = 3,
};

enum ViewChoice : int32_t {
    VIEW_FINAL_OUTPUT = 1,
    VIEW_MATTE = 2,
};

// Suites by name and version.
constexpr const char* kWorldSuiteName = "HS World Suite";
constexpr int32_t kWorldSuiteVersion = 2;
constexpr const char* kBlurSuiteName = "NVB Blur Suite";
constexpr int32_t kBlurSuiteVersion = 1;
constexpr const char* kIterateFloatSuiteName = "HS iterateFloat Suite";
constexpr int32_t kIterateFloatSuiteVersion = 1;

// Blur call words the effect always passes.
constexpr int32_t kBlurMode = 113;
constexpr int32_t kBlurOpt1 = 1;
constexpr int32_t kBlurOpt2 = 0;
constexpr int32_t kBlurOpt3 = 0;

// Constant handed to load_string_table.
constexpr int32_t kStringTableLoadKey = 4058;
