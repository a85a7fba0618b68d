// The picture file: the header record followed by the computed rows, 360-byte records.
#pragma once

#include <string>
#include <string_view>

// Loads the named picture file (the first 79 characters of `name`, a text of the program in code
// page 437, name the file in UTF-8) into the header and the store. False when the file did not
// open, or does not fit the store: then nothing changed.
bool LoadPictureFile(std::string_view name);
// Saves the header and rows 0..RowsDone - 1 under `name` (named as for loading), replacing the
// file atomically. Either succeeds or ends the run with the failure report.
void SavePictureFile(std::string_view name);

// The same for a file named by its path on the real machine, whole, as the picture tool names
// it.
bool LoadPictureFileFromPath(const std::string& path);
void SavePictureFileToPath(const std::string& path);
