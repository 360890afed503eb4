// The types a file's samples are carried in, in one table.
#include "imagefile/sample_types.h"

#include <algorithm>
#include <iterator>

namespace {

struct SampleRow {
    SampleType type;
    OIIO::TypeDesc::BASETYPE file;
    lumetra::Depth host;  // read at, when no depth is asked
};

// Float is the carrying type of every file type without a row of its own.
constexpr SampleRow kSampleRows[] = {
    {SampleType::U8, OIIO::TypeDesc::UINT8, lumetra::Depth::Eight},
    {SampleType::U16, OIIO::TypeDesc::UINT16, lumetra::Depth::Sixteen},
    {SampleType::Float, OIIO::TypeDesc::FLOAT, lumetra::Depth::Float},
};
constexpr const SampleRow& kFloatRow = kSampleRows[2];

template <typename Match>
const SampleRow& RowWhere(Match&& match) {
    const auto row = std::find_if(std::begin(kSampleRows), std::end(kSampleRows), match);
    return row == std::end(kSampleRows) ? kFloatRow : *row;
}

const SampleRow& RowOf(OIIO::TypeDesc format) {
    return RowWhere([&](const SampleRow& row) { return format == OIIO::TypeDesc(row.file); });
}

}  // namespace

bool FloatHolds(OIIO::TypeDesc type) {
    return type == OIIO::TypeDesc::FLOAT || type == OIIO::TypeDesc::HALF || type.size() <= 2;
}

SampleType SampleTypeOf(OIIO::TypeDesc format) { return RowOf(format).type; }

SampleType CarryOf(const OIIO::ImageSpec& layout, bool divided) {
    bool one_type = true;
    for (int c = 0; c < layout.nchannels; ++c) one_type &= layout.channelformat(c) == layout.format;
    return one_type && !divided ? SampleTypeOf(layout.format) : SampleType::Float;
}

OIIO::TypeDesc TypeDescOf(SampleType type) {
    return RowWhere([&](const SampleRow& row) { return row.type == type; }).file;
}

lumetra::Depth DepthOf(OIIO::TypeDesc format) { return RowOf(format).host; }
