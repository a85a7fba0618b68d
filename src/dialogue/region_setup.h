// The set-up phase of a turn: the picture in memory, one from a file, or a new region typed in
// and fitted to the screen. Ends in graphics mode with the state ready for the renderer.
#pragma once

#include <cstdint>

#include "complex/complex.h"

void SetUpPicture();

// Records the region, size and limit of the state in the header: HdrMaxCol, HdrMaxRow,
// HdrMaxIter and the four corner texts. RowsDone is the renderer's to set.
void RecordRegionInHeader();
// Takes a picture up from its header: StartRow from RowsDone, the limit, the size, and the
// corners read back from their texts (a text that is not a number gives 0).
void TakeRegionFromHeader();

// The shape ratio of a region's extent: its height over its width, stored.
double ShapeRatio(const Complex& extent);

// The size, as MaxCol and MaxRow, that the set-up fits a new region with these corners
// (ascending, distinct) to on the current screen; false when the set-up would refuse the region.
bool FitNewRegion(const Complex& lower_left, const Complex& upper_right, int16_t& max_col,
                  int16_t& max_row);
