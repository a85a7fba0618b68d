// Refining a complete picture: a grid of N x N cells, a cell chosen by its letter becomes the
// next region at the same picture size.
#pragma once

#include <array>
#include <cstdint>

// The letter of the last cell of an N x N grid, indexed by N (2 to 5).
inline constexpr std::array<char, 6> LastCellLetter = {0, 0, 'D', 'I', 'P', 'Y'};

// The largest iteration limit a typed answer may give: the limit field is 16 bits wide.
inline constexpr int32_t kLargestIterationLimit = 32767;
inline constexpr int16_t kLeastIterationLimit = 10;

void SelectSubregion();

// "Enter maximum iteration count:  " until a number no larger than 32767 is typed; the number,
// raised to 10 when below it, goes to MaxIter.
void AskIterationLimit();
// "Enter note:  " and a line of at most 200 characters into Header.Note.
void AskNote();
