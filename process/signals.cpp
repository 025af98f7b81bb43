/*
 * Blocks the stopping signals in the calling thread, then leaves a detached thread in sigwait that
 * cleans up, closes the log and raises the caught signal again.
 */
#include "signals.hpp"

#include <pthread.h>
#include <signal.h>

#include <thread>

#include "outfile.hpp"

namespace process {

void take_signals(gridio::Progress* progress, gridio::RunLog* log) {
  signal(SIGXFSZ, SIG_IGN);
  signal(SIGPIPE, SIG_IGN);
  sigset_t set;
  sigemptyset(&set);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2}) sigaddset(&set, sig);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  std::thread([set, progress, log] {
    int sig = 0;
    while (sigwait(&set, &sig) != 0) {
    }
    // Temporaries that cannot be removed are named before the last line.
    for (const std::string& name : gridio::drop_results()) {
      log->line(" Temporary file not removed");
      log->line(" --> " + name);
      std::printf(" Temporary file not removed\n --> %s\n", name.c_str());
    }
    log->interrupted();
    if (progress) progress->stop();
    std::fflush(stdout);
    // The default action must be back and the signal unblocked in this thread first; while it is
    // blocked, raise would only leave it pending.
    signal(sig, SIG_DFL);
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, sig);
    pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
    raise(sig);
  }).detach();
}

}  // namespace process
