// A delete's status file as the progress page reads it ("Status=",
// "ErrAll=", "ErrEach=" and "PID=" lines). Invariants: a file written in
// the worker's form (numbers in decimal, each failed name line-encoded)
// reads back as the values written; any other file is read whole or
// refused.
#include <cinttypes>

#include "fuzz_support.h"
#include "platform/webfm.h"

namespace {

int32_t Int(fuzz::Fields &in) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v = v << 8 | in.Byte();
  return static_cast<int32_t>(v);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz::Fields in(data, size);
  const std::string path = fuzz::Path("status");
  if (in.Byte() & 1) {
    // Any file.
    const std::string text = in.Rest();
    fuzz::WriteFile(path, text);
    WfmStatus st;
    if (WfmReadStatus(path.c_str(), &st) == 0) {
      // Every line was read: at least the three numbers' lines are there.
      FUZZ_CHECK(text.size() >= 21 && text.back() == '\n');
      FUZZ_CHECK(st.err_each.size() * 9 <= text.size());
    }
    return 0;
  }
  // A file in the worker's form.
  WfmStatus want;
  want.status = Int(in);
  want.err_all = Int(in);
  want.pid = Int(in);
  if (want.status == INT32_MIN || want.err_all == INT32_MIN || want.pid == INT32_MIN) return 0;
  std::string text =
      "Status=" + std::to_string(want.status) + "\nErrAll=" + std::to_string(want.err_all) + "\n";
  for (int i = 0; i < 32; ++i) {
    std::string name = in.Next();
    if (name.empty()) break;
    want.err_each.push_back(name);
    text += "ErrEach=" + WfmLineEncode(name) + "\n";
  }
  text += "PID=" + std::to_string(want.pid) + "\n";
  fuzz::WriteFile(path, text);
  WfmStatus got;
  FUZZ_CHECK(WfmReadStatus(path.c_str(), &got) == 0);
  FUZZ_CHECK(got.status == want.status && got.err_all == want.err_all && got.pid == want.pid);
  FUZZ_CHECK(got.err_each == want.err_each);
  return 0;
}
