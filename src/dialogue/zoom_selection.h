// Refining a complete picture: a grid of N x N cells, a cell chosen by its letter becomes the
// next region at the same picture size.
#pragma once

#include <array>
#include <cstdint>

// The letter of the last cell of an N x N grid, indexed by N (2 to 5).
inline constexpr std::array<char, 6> LastCellLetter = {0, 0, 'D', 'I', 'P', 'Y'};

void SelectSubregion();
