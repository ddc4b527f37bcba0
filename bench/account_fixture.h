// The unit the account benchmarks share: 10,000 users in the four text
// files of the user database (/etc/passwd, /etc/shadow, /etc/mail, the
// file-sharing password file), written with write, fsync and rename, and
// the timed loops both programs run. The programs write the unit's /etc
// and /tmp, so each refuses to start outside a unit (RequireUnit).
#ifndef BENCH_ACCOUNT_FIXTURE_H
#define BENCH_ACCOUNT_FIXTURE_H

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "bench_figures.h"
#include "tavosdk/base.h"

namespace tavo::bench {

inline constexpr int kUsers = 10000;
inline constexpr int kFirstUid = 2000;

// A text file of the unit and the mode it is written with.
struct TextFile {
  const char *path;
  mode_t mode;
};

// The user database's four text files, in the order of UserTexts.
inline constexpr TextFile kUserFiles[] = {
    {"/etc/passwd", 0644},
    {"/etc/shadow", 0600},
    {"/etc/mail", 0644},
    {"/usr/tavo/etc/private/smbpasswd", 0600},
};

// Ends the program (status 2, what it would write told on stderr) unless
// it runs in a unit; called before any benchmark touches a fixed path.
inline bool RequireUnit(const char *program, const char *writes) {
  if (std::getenv("TAVO_IN_UNIT") == nullptr) {
    std::fprintf(stderr, "%s: writes %s; run it in a unit: tools/unit fresh -- <build>/bin/%s\n", program,
                 writes, program);
    std::exit(2);
  }
  return true;
}

inline std::string UserName(int i) { return "user" + std::to_string(i); }

// "tavoerr=0x...." of the error state.
inline std::string ErrText() {
  char buf[32];
  std::snprintf(buf, sizeof buf, "tavoerr=0x%04X", static_cast<unsigned>(TLIBErrGet()));
  return buf;
}

// Writes text to path + ".tmp" (mode), fsyncs it and renames it over path.
inline bool WriteWhole(const std::string &path, const std::string &text, mode_t mode) {
  const std::string tmp = path + ".tmp";
  int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return false;
  bool ok = fchmod(fd, mode) == 0;
  for (std::size_t done = 0; ok && done < text.size();) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n <= 0) ok = false;
    done += n > 0 ? static_cast<std::size_t>(n) : 0;
  }
  ok = fsync(fd) == 0 && ok;
  ok = close(fd) == 0 && ok;
  return ok && rename(tmp.c_str(), path.c_str()) == 0;
}

// Reads the whole file at path; false when it cannot be opened or read.
inline bool ReadWhole(const std::string &path, std::string *text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  *text = s.str();
  return !in.bad();
}

// The texts of kUserFiles for root and kUsers users ("user<i>", uid
// kFirstUid + i), the same in every run.
inline std::array<std::string, 4> UserTexts() {
  std::string passwd = "root:x:0:0:root:/root:/bin/sh\n", shadow = "root:*:19000:0:99999:7:::\n";
  std::string mail = "# record user email\n", smb;
  std::mt19937 random(1);
  const char *salt_chars = "./0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  auto crypt_chars = [&](int n) {
    std::string s;
    for (int k = 0; k < n; ++k) s += salt_chars[random() % 64];
    return s;
  };
  auto hex = [&] {
    std::string s;
    for (int k = 0; k < 32; ++k) s += "0123456789ABCDEF"[random() % 16];
    return s;
  };
  for (int i = 0; i < kUsers; ++i) {
    const std::string name = UserName(i), uid = std::to_string(kFirstUid + i);
    passwd +=
        name + ":x:" + uid + ":100:User " + std::to_string(i) + ":/volume1/homes/" + name + ":/bin/sh\n";
    shadow += name + ":$1$" + crypt_chars(8) + "$" + crypt_chars(22) + ":20000:0:99999:7:::\n";
    mail += name + "=\"" + name + "@example.com\"\n";
    smb += name + ":" + uid + ":" + hex() + ":" + hex() + ":[U          ]:LCT-6B000000:\n";
  }
  return {passwd, shadow, mail, smb};
}

// Writes the unit's settings and texts[f] to files[f] for each file; false
// on the first that cannot be written.
inline bool WriteUnit(std::span<const TextFile> files, std::span<const std::string> texts) {
  mkdir("/usr/tavo", 0755);
  mkdir("/usr/tavo/etc", 0755);
  mkdir("/usr/tavo/etc/private", 0700);
  if (!WriteWhole("/etc/tavoinfo.conf", "eth0_mtu=\"1500\"\ndefaultfs=\"ext3\"\ncodepage=\"437\"\n", 0644))
    return false;
  for (std::size_t f = 0; f < files.size() && f < texts.size(); ++f)
    if (!WriteWhole(files[f].path, texts[f], files[f].mode)) return false;
  return true;
}

// Times fn (true on success) once per iteration into samples; on a failure
// the benchmark is skipped with the text failure() returns. False then.
template <typename Fn, typename Failure>
bool TimeEach(benchmark::State &state, Samples &samples, Fn fn, Failure failure) {
  for (auto _ : state) {
    bool ok = false;
    const double t = Timed(fn, &ok);
    if (!ok) {
      state.SkipWithError(std::string(failure()).c_str());
      return false;
    }
    samples.Add(t, state);
  }
  return true;
}

// The baseline of a pair: the files as they are now written once per
// iteration, each with write, fsync and rename.
inline void WriteFilesOnce(benchmark::State &state, std::span<const TextFile> files,
                           const std::string &pair) {
  std::vector<std::string> texts(files.size());
  for (std::size_t f = 0; f < files.size(); ++f) {
    if (!ReadWhole(files[f].path, &texts[f])) {
      state.SkipWithError("cannot read the account files");
      return;
    }
  }
  Samples samples;
  TimeEach(
      state, samples,
      [&] {
        for (std::size_t f = 0; f < files.size(); ++f)
          if (!WriteWhole(files[f].path, texts[f], files[f].mode)) return false;
        return true;
      },
      [] { return "write, fsync or rename failed"; });
  Report(state, samples, pair, true);
}

}  // namespace tavo::bench

#endif
