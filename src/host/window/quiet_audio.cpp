#include "host/window/quiet_audio.h"

#ifdef CARDIOID_HAVE_ALSA
#include <alsa/asoundlib.h>
#endif

namespace host {

namespace {

#ifdef CARDIOID_HAVE_ALSA
// SDL loads the same ALSA library, so this handler hears every complaint ALSA makes for it.
void IgnoreAlsaError(const char*, int, const char*, int, const char*, ...) {}
#endif

}  // namespace

void QuietenAudioLibraries() {
#ifdef CARDIOID_HAVE_ALSA
  snd_lib_error_set_handler(&IgnoreAlsaError);
#endif
}

}  // namespace host
