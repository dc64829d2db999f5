/*
 * Installs FFTW's single-precision planner lock; concurrent first callers wait until it is in
 * place.
 */
#include "host/fftw_planner.h"

#include <fftw3.h>
#include <mutex>

void EnsureThreadSafePlanner()
{
    static std::once_flag once;
    std::call_once(once, [] { fftwf_make_planner_thread_safe(); });
}
