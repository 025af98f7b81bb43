#include "signals.hpp"

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <thread>

#include "outfile.hpp"

namespace process {

namespace {

std::atomic<std::FILE*> interrupt_log{nullptr};

}  // namespace

void set_interrupt_log(std::FILE* log) { interrupt_log.store(log); }

void take_signals(gridio::Progress* progress) {
  signal(SIGXFSZ, SIG_IGN);
  sigset_t set;
  sigemptyset(&set);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&set, sig);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  std::thread([set, progress] {
    int sig = 0;
    while (sigwait(&set, &sig) != 0) {
    }
    if (std::FILE* log = interrupt_log.load()) {
      // Held, not released: the log takes no line after this one.
      flockfile(log);
      fputs_unlocked(" Run interrupted\n", log);
      fflush_unlocked(log);
    }
    gridio::drop_results();
    if (progress) progress->stop();
    signal(sig, SIG_DFL);
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, sig);
    pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
    raise(sig);
  }).detach();
}

}  // namespace process
