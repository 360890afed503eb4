// The iterate services: a row function called once for every pixel of an area.
#pragma once

#include "host/callbacks.h"

namespace lumetra {

// Rows per parallel chunk: the effect's area is one pixel wide and its row
// function covers a whole row, so chunks are counted in rows, not pixels.
constexpr int64_t kIterateRowsPerChunk = 8;

// iterate8 and iterate16 of UtilCallbacks, iterate of "HS iterateFloat Suite".
int32_t HostIterate8(HostInData* in_data, int32_t progress_base, int32_t progress_final,
                     EffectWorld* src, const IntRect* area, void* refcon, RowFn8 row_fn,
                     EffectWorld* dst);
int32_t HostIterate16(HostInData* in_data, int32_t progress_base, int32_t progress_final,
                      EffectWorld* src, const IntRect* area, void* refcon, RowFn16 row_fn,
                      EffectWorld* dst);
int32_t HostIterateFloat(HostInData* in_data, int32_t progress_base, int32_t progress_final,
                         EffectWorld* src, const IntRect* area, void* refcon, RowFnFloat row_fn,
                         EffectWorld* dst);

}  // namespace lumetra
