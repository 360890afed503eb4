// Level mappings that re-threshold blurred alpha through the choke window.
#include "choke/level_tables.h"

namespace {

// Where one table's window ends and output ends land, and how far its entries go.
struct Levels8 {
    using Entry = uint8_t;
    static constexpr int32_t kLastIndex = kLevelTable8Size - 1;
    static constexpr int32_t kFull = kFull8;
    static double Index(int32_t level) { return level; }
    static double Output(int32_t level) { return level; }
};

// Window ends in table-index units and output ends in 16-bit units; neither is a
// whole number in general, so this ramp is not the 8-bit ramp stretched.
struct Levels16 {
    using Entry = uint16_t;
    static constexpr int32_t kLastIndex = kLevelTable16Size - 1;
    static constexpr int32_t kFull = kFull16;
    static double Index(int32_t level) { return level / 255.0 * 4096.0; }
    static double Output(int32_t level) { return level / 255.0 * 32768.0; }
};

double Exponent(double gamma, bool gamma_is_exponent) {
    if (gamma_is_exponent) return gamma;
    return gamma == 0.0 ? 10.0 : 1.0 / gamma;
}

// Only the open interval divides, so a window with b == w is a plain step.
double Fraction(double x, double b, double w) {
    if (b >= x) return 0.0;
    if (x >= w) return 1.0;
    return (x - b) / (w - b);
}

template <typename Levels>
void BuildLevelTable(const HostInData* in_data, int32_t in_black, int32_t in_white,
                     int32_t out_black, int32_t out_white, double gamma, bool gamma_is_exponent,
                     typename Levels::Entry* table) {
    double b = Levels::Index(in_black);
    double w = Levels::Index(in_white);
    if (b > w) b = w = (w + b) * 0.5;
    const double g = Exponent(gamma, gamma_is_exponent);
    const double ob = Levels::Output(out_black);
    const double d = Levels::Output(out_white) - ob;
    for (int32_t i = 0; i <= Levels::kLastIndex; ++i) {
        double f = Fraction(i, b, w);
        if (g != 1.0) f = in_data->utils->pow(f, g);  // a NaN exponent counts as not 1
        // Adding 0.5 before truncating rounds half up for the non-negative values.
        const int32_t v = static_cast<int32_t>((d * f + ob) + 0.5);
        table[i] = static_cast<typename Levels::Entry>(v > Levels::kFull ? Levels::kFull
                                                       : v < 0           ? 0
                                                                         : v);
    }
}

}  // namespace

void BuildLevelTable8(const HostInData* in_data, int32_t in_black, int32_t in_white,
                      int32_t out_black, int32_t out_white, double gamma, bool gamma_is_exponent,
                      uint8_t* table) {
    BuildLevelTable<Levels8>(in_data, in_black, in_white, out_black, out_white, gamma,
                             gamma_is_exponent, table);
}

void BuildLevelTable16(const HostInData* in_data, int32_t in_black, int32_t in_white,
                       int32_t out_black, int32_t out_white, double gamma, bool gamma_is_exponent,
                       uint16_t* table) {
    BuildLevelTable<Levels16>(in_data, in_black, in_white, out_black, out_white, gamma,
                              gamma_is_exponent, table);
}

void ExpandLevelTable16(const uint16_t* table, uint16_t* lookup) {
    // LookupLevel16 with the entry and the step hoisted out of each run of eight.
    for (int32_t k = 0; k + 1 < kLevelTable16Size; ++k) {
        const uint32_t v = table[k], step = table[k + 1] - v;
        for (uint32_t f = 0; f < 8; ++f) {
            lookup[8 * k + f] = static_cast<uint16_t>(f == 0 ? v : v + ((step * f + 4) >> 3));
        }
    }
    lookup[kFull16] = table[kLevelTable16Size - 1];
}

FloatLevelMap FloatLevelCoefficients(int32_t black, int32_t white) {
    return {static_cast<float>(static_cast<double>(-black) / 255.0),
            static_cast<float>(255.0 / static_cast<double>(white - black))};
}
