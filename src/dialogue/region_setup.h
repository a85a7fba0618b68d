// The set-up phase of a turn: the picture in memory, one from a file, or a new region typed in
// and fitted to the screen. Ends in graphics mode with the state ready for the renderer.
#pragma once

#include "complex/complex.h"

void SetUpPicture();

// True when the set-up takes a new region with these corners (ascending, distinct): a finite
// positive extent and shape, and at least one row and one column once fitted to the screen.
bool RegionUsable(const Complex& lower_left, const Complex& upper_right);
// The new region in the state (usable corners, limit and note) becomes the picture: StartRow 0,
// graphics mode, the size fitted to the screen, the header recorded, no picture in memory and no
// file name. Step holds the extent.
void StartNewRegion();
// Step, holding the extent, becomes the per-pixel step: divided by the columns and by the rows
// of the picture, each quotient stored.
void SetPixelStep();
// The shape ratio of a region's extent: its height over its width, stored.
double ShapeRatio(const Complex& extent);
