// The tracker's SipHash-1-3 against Python's hash of bytes, the same function with the key
// zero when PYTHONHASHSEED is 0.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "quon/clipboard/tracker.h"

namespace quon::clipboard {
namespace siphash_test {
namespace {

std::string run(const std::string& command) {
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  if (!pipe) return {};
  std::string out;
  std::array<char, 256> buf;
  while (fgets(buf.data(), buf.size(), pipe.get()))
    out += buf.data();
  return out;
}

TEST(SipHash, MatchesPythonsBytesHashWithKeyZero) {
  // Lengths around the 8-byte block: the tail handling is where such code goes wrong.
  std::vector<std::string> inputs = {"a",
                                     "1234567",
                                     "12345678",
                                     "123456789",
                                     "hello world, this is a longer clipboard text",
                                     std::string("\xff\x00\x80", 3),
                                     "é🙂"};
  std::string literals;
  for (const std::string& s : inputs) {
    literals += "bytes([";
    for (unsigned char c : s)
      literals += std::to_string(c) + ",";
    literals += "]),";
  }
  const std::string out =
      run("PYTHONHASHSEED=0 python3 -c 'for b in [" + literals + "]: print(hash(b) % (1 << 64))'");
  std::vector<uint64_t> want;
  for (size_t at = 0; at < out.size();) {
    const size_t nl = out.find('\n', at);
    want.push_back(std::stoull(out.substr(at, nl - at)));
    at = nl + 1;
  }
  ASSERT_EQ(want.size(), inputs.size()) << out;
  for (size_t i = 0; i < inputs.size(); ++i)
    EXPECT_EQ(siphash13(0, 0, inputs[i]), want[i]) << i;
}

TEST(SipHash, TheTrackerHashesTheTextThenFF) {
  const CopyTracker t(1, 2);
  EXPECT_EQ(t.hash("abc"), siphash13(1, 2, "abc\xff"));
  EXPECT_NE(CopyTracker().hash("abc"), CopyTracker().hash("abc")) << "random keys";
}

}  // namespace
}  // namespace siphash_test
}  // namespace quon::clipboard
