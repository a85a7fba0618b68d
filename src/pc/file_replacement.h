// Replacing a file as a whole: the one way the program and its tool write a file over another.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace pc {

// Puts a file holding `bytes` in place of `path`: the new file is written completely beside it
// and synced, then renamed over it, so that `path` names at every moment the old file or the
// whole new one. A symbolic link is followed and stays a link; the new file takes over the
// permissions (and, where allowed, the owner) of the file it replaces; a device or a pipe is
// written into. Returns 0, or the system's error number of the step that failed, and then the
// old file is as it was and nothing is left beside it.
int ReplaceFile(const std::string& path, std::span<const uint8_t> bytes);

// Waits until a replacement in progress is done and lets no other begin. A host calls it
// before it ends the run on a signal, so that no half-made replacement is left behind.
void HoldFileReplacements();

}  // namespace pc
