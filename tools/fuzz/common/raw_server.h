// A loopback HTTP server that answers with raw bytes the harness chooses: the k-th request
// of a run gets the k-th answer (the last one repeats), written as it is and followed by
// closing the connection. The server keeps running for the whole process.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/testing/loopback_listener.h"

namespace fuzz {

class RawServer {
 public:
  static RawServer& instance();
  std::string base() const;  // "http://127.0.0.1:<port>"

  // Answers for the next run; resets the request count.
  void set_answers(std::vector<std::string> answers);
  size_t requests() const;

 private:
  RawServer();
  void serve();

  base::testing::LoopbackListener listener_{64};
};

// The input split at each "\n----\n" into answers.
std::vector<std::string> split_answers(std::string_view input);

// An answer whose first header line is folded onto the status line. The system's libcurl
// (7.88.1) then appends to a header of an earlier response that it has already freed, after
// any answer that carried a "Location"; harnesses skip such inputs so that runs go on.
bool folds_onto_status_line(const std::vector<std::string>& answers);

}  // namespace fuzz
