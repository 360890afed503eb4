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

// Float is last: every type without a row of its own is carried as float.
constexpr SampleRow kSampleRows[] = {
    {SampleType::U8, OIIO::TypeDesc::UINT8, lumetra::Depth::Eight},
    {SampleType::U16, OIIO::TypeDesc::UINT16, lumetra::Depth::Sixteen},
    {SampleType::Float, OIIO::TypeDesc::FLOAT, lumetra::Depth::Float},
};

template <typename Match>
const SampleRow& RowWhere(Match&& match) {
    const auto row = std::find_if(std::begin(kSampleRows), std::end(kSampleRows), match);
    return row == std::end(kSampleRows) ? std::end(kSampleRows)[-1] : *row;
}

const SampleRow& RowOf(OIIO::TypeDesc format) {
    return RowWhere([&](const SampleRow& row) { return format == OIIO::TypeDesc(row.file); });
}

}  // namespace

SampleType SampleTypeOf(OIIO::TypeDesc format) { return RowOf(format).type; }

OIIO::TypeDesc TypeDescOf(SampleType type) {
    return RowWhere([&](const SampleRow& row) { return row.type == type; }).file;
}

lumetra::Depth DepthOf(OIIO::TypeDesc format) { return RowOf(format).host; }
