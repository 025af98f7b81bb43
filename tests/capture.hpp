// A Report whose console and log go to memory, for calling stages directly.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include "runend.hpp"

namespace testing_support {

class Captured {
 public:
  Captured() {
    rep.con = open_memstream(&con_buf_, &con_len_);
    rep.log = open_memstream(&log_buf_, &log_len_);
  }
  ~Captured() {
    std::fclose(rep.con);
    std::fclose(rep.log);
    std::free(con_buf_);
    std::free(log_buf_);
  }
  std::string console() {
    std::fflush(rep.con);
    return std::string(con_buf_, con_len_);
  }
  std::string log() {
    std::fflush(rep.log);
    return std::string(log_buf_, log_len_);
  }
  gridio::Report rep;

 private:
  char* con_buf_ = nullptr;
  char* log_buf_ = nullptr;
  std::size_t con_len_ = 0, log_len_ = 0;
};

}  // namespace testing_support
