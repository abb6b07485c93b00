#pragma once
// The image library's parallel loops (its own and the calibration core's) run on worker
// threads of the program's own. The library's thread pool ends the program when it cannot
// start a worker (the address space or the thread count used up); here a worker that
// cannot be started leaves its share to the threads that run, the calling thread at
// least, and is tried again at the next loop.
//
// Every program linked with the calibration core runs its loops so from its start; this
// sets it up again (for a program that replaced it) and is harmless to call twice.
void RunParallelLoopsOnOwnWorkers();

// How many worker threads run beside the calling thread now (for the tests).
int StartedParallelWorkers();
