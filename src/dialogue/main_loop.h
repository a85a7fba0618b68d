// The program's entry: start-up, then one picture per turn of the main loop.
#pragma once

// Runs the whole program on the installed machine. Never returns: the run ends through
// EndProgram.
[[noreturn]] void RunCardioid();

// Puts every Part's global state back to how it is before the run starts.
void ResetProgramState();
