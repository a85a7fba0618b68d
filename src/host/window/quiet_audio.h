// The audio libraries under SDL print their own complaints on standard error, eight lines of
// them when the machine has no sound card; the window host plays silently then, saying nothing.
#pragma once

namespace host {

// Keeps the sound system's libraries (ALSA) from writing to standard error. Call before SDL's
// audio is opened.
void QuietenAudioLibraries();

}  // namespace host
