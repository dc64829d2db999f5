#ifndef VM3D_HOST_FFTW_PLANNER_H
#define VM3D_HOST_FFTW_PLANNER_H

// Makes FFTW's planner safe to call from several threads at once (a reset
// worker plans while the control thread may prepare another source). Runs
// its work once per process; every later call returns at once.
void EnsureThreadSafePlanner();

#endif
