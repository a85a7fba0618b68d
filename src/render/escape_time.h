// The escape-time renderer: computes the picture in the picture state row by row from StartRow,
// storing and drawing every pixel, stopping after the current row when a key waits.
#pragma once

void ComputePicture();

// Threads the renderer computes rows with, the program's thread among them; 0 (the default)
// means one per core.
void SetRenderThreads(int threads);

// Readies the worker threads ahead of the first picture where that pays (in a browser: started
// and kept between pictures, their code optimised), so that the first picture need not wait.
void StartRenderThreads();
