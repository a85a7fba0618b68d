// The set-up phase of a turn: the picture in memory, one from a file, or a new region typed in
// and fitted to the screen. Ends in graphics mode with the state ready for the renderer.
#pragma once

void SetUpPicture();
