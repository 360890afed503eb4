// Fuzz target: every format's header parser over arbitrary bytes in memory, the
// first byte picking the parser. A parser may only refuse (HeaderError) or find the
// bytes cut short (CutShort); it claims images of at least one channel of 8, 16 or
// 32 bits, and never more images than the bytes could describe, each one taking
// some of them (so it cannot loop over the same bytes).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <span>
#include <string>

#include "imagefile/headers/claims.h"

namespace {

using Parse = void (*)(HeaderBytes&, const Claim&);
constexpr Parse kParsers[] = {ClaimsOfOpenExr, ClaimsOfTiff, ClaimsOfPng, ClaimsOfJpeg, ClaimsOfBmp,
                              ClaimsOfGif,     ClaimsOfIco,  ClaimsOfDpx, ClaimsOfTarga};
// DPX claims up to eight elements from a header of fixed size.
constexpr uint64_t kMostFixedClaims = 8;

[[noreturn]] void Fault(const std::string& what) {
    std::fprintf(stderr, "image headers: %s\n", what.c_str());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const Parse parse = kParsers[data[0] % std::size(kParsers)];
    HeaderBytes bytes(std::span(data + 1, size - 1));
    uint64_t claims = 0;
    try {
        parse(bytes, [&](const ClaimedImage& c) {
            if (c.channels < 1) Fault("a claim of no channels");
            if (c.bits != 8 && c.bits != 16 && c.bits != 32) Fault("a claim of odd sample bits");
            if (++claims > size + kMostFixedClaims) Fault("more claims than the bytes hold");
        });
    } catch (const HeaderError&) {
    } catch (const CutShort&) {
    } catch (const std::exception& e) {
        Fault(std::string("an exception escaped a parser: ") + e.what());
    } catch (...) {
        Fault("an exception of no standard type escaped a parser");
    }
    return 0;
}
