// The clocks of the benchmark programs: wall time, this thread's or the
// whole process's processor time (on a shared machine the wall clock also
// counts the time other programs held a core), the load average the figures
// were taken under, and the best of a few runs.
#pragma once

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace tabvell::bench {

using Clock = std::chrono::steady_clock;

inline double seconds_since(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

inline double milliseconds_since(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// Wall time in seconds from an arbitrary start.
inline double wall_seconds() { return std::chrono::duration<double>(Clock::now().time_since_epoch()).count(); }

// The calling thread's processor time in seconds (user and system, page
// faults included).
inline double thread_cpu_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

inline double thread_cpu_ms() { return thread_cpu_seconds() * 1e3; }

// The processor time of the whole process (all threads) in seconds: work
// done, as against the wall time the other programs of a busy machine
// stretch.
inline double process_cpu_seconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

// The one-minute load average, or -1 where it cannot be read.
inline double load_average() {
  double load = -1;
  if (FILE* f = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(f, "%lf", &load) != 1) load = -1;
    std::fclose(f);
  }
  return load;
}

// The shortest of `repetitions` runs of f, in seconds of `clock`.
template <class F>
double best_of(int repetitions, F&& f, double (*clock)() = wall_seconds) {
  double best = 1e300;
  for (int i = 0; i < repetitions; ++i) {
    const double t0 = clock();
    f();
    best = std::min(best, clock() - t0);
  }
  return best;
}

}  // namespace tabvell::bench
