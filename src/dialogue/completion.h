// The completion phase of a turn: the end signal, a key, text mode, the offer to save, and
// "Do another? (Y/N) ".
#pragma once

void FinishPicture();
