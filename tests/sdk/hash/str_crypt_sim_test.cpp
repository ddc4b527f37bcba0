// The reversible encipherment: round trips of binary results, the buffer
// edge, known answers computed apart from the library, and the key
// material of the root-only setting file "/etc/tavo/strcrypt.conf".
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "support/files.h"
#include "support/unit.h"
#include "tavosdk/hash.h"

namespace {

using tavo::testing::WriteFile;

constexpr const char *kSetting = "/etc/tavo/strcrypt.conf";
constexpr unsigned char kFill = 0xA5;

struct Result {
  int rc;
  std::string out;  // all size bytes of the buffer
};

// TAVOStrCrypt of text into a buffer of size bytes that starts filled with
// kFill, so that bytes written and bytes left show.
Result Crypt(const std::string &text, int size) {
  std::string buf(static_cast<std::size_t>(size), static_cast<char>(kFill));
  int rc = TAVOStrCrypt(text.c_str(), buf.data(), size);
  return {rc, buf};
}

// The enciphered bytes of text (as many as it has), or "failed".
std::string Encipher(const std::string &text) {
  Result r = Crypt(text, static_cast<int>(text.size()) + 1);
  if (r.rc != 0) return "failed";
  EXPECT_EQ(r.out.back(), '\0');
  return r.out.substr(0, text.size());
}

// Deciphers any enciphered bytes with the same routine, zero bytes
// included. A byte depends only on its value and its position, so each run
// without a zero byte is enciphered behind filler at its own place, and the
// text byte behind a zero byte is the one that enciphers to zero there.
std::string Decipher(const std::string &cipher) {
  std::string plain;
  std::size_t pos = 0;
  while (pos < cipher.size()) {
    const std::string filler(pos, 'x');
    if (cipher[pos] == '\0') {
      for (int c = 1; c < 256; ++c) {
        if (Encipher(filler + static_cast<char>(c)).at(pos) == '\0') {
          plain += static_cast<char>(c);
          break;
        }
      }
      ++pos;
      continue;
    }
    std::size_t end = cipher.find('\0', pos);
    if (end == std::string::npos) end = cipher.size();
    plain += Encipher(filler + cipher.substr(pos, end - pos)).substr(pos);
    pos = end;
  }
  return plain;
}

std::string Hex(const std::string &bytes) {
  std::string hex;
  char digits[3];
  for (unsigned char b : bytes) {
    std::snprintf(digits, sizeof digits, "%02x", b);
    hex += digits;
  }
  return hex;
}

// Writes the setting file owned by root with mode.
void WriteSetting(const std::string &content, unsigned mode = 0600) {
  WriteFile(kSetting, content, mode);
  ASSERT_EQ(::chown(kSetting, 0, 0), 0);
}

// Lines of the unit's log that contain text.
int LogCount(const std::string &text) {
  int n = 0;
  for (const std::string &line : tavo::testing::SyslogLines()) n += line.find(text) != std::string::npos;
  return n;
}

// A text of n bytes cycling through every byte value but zero.
std::string Cycling(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += static_cast<char>(1 + i % 255);
  return s;
}

TEST(StrCrypt, RoundTripsEveryTextAndChangesEveryByte) {
  const std::string texts[] = {
      "secret",
      "Pa55 w0rd!",
      "p\xC3\xA4ss \xE2\x82\xAC",
      Cycling(255),
      Cycling(700),  // past one revolution: the reflector's offset turns
      std::string(600, 'a'),
  };
  bool some_zero = false;
  for (const std::string &text : texts) {
    SCOPED_TRACE(text.size());
    const std::string cipher = Encipher(text);
    ASSERT_EQ(cipher.size(), text.size());
    some_zero = some_zero || cipher.find('\0') != std::string::npos;
    EXPECT_EQ(Decipher(cipher), text);
    // The reflector pairs every value with another: no byte enciphers to
    // itself.
    for (std::size_t i = 0; i < text.size(); ++i) ASSERT_NE(cipher[i], text[i]) << "byte " << i;
  }
  EXPECT_TRUE(some_zero) << "no result held a zero byte: the binary case went untested";
}

TEST(StrCrypt, AZeroByteInsideTheResultIsKeptWithTheBytesAfterIt) {
  // The third byte that enciphers to zero behind "ab".
  std::string text;
  for (int c = 1; c < 256 && text.empty(); ++c) {
    const std::string candidate = std::string("ab") + static_cast<char>(c) + "yz";
    if (Encipher(candidate)[2] == '\0') text = candidate;
  }
  ASSERT_FALSE(text.empty());
  Result r = Crypt(text, 8);
  ASSERT_EQ(r.rc, 0);
  EXPECT_EQ(r.out[2], '\0');
  EXPECT_EQ(r.out.substr(3, 2), Encipher("xxxyz").substr(3, 2)) << "bytes after the zero byte";
  EXPECT_EQ(r.out.substr(5), std::string(3, '\0')) << "the rest of the buffer is zero-filled";
  EXPECT_EQ(Decipher(r.out.substr(0, 5)), text);
}

TEST(StrCrypt, KnownAnswers) {
  // Computed apart from the library (the traditional DES crypt of the text
  // and salt keying the rotor). The built-in key material must never
  // change: stored secrets were enciphered with it.
  struct Case {
    const char *setting;  // null: no setting file
    const char *text;
    const char *hex;
  };
  const Case cases[] = {
      {nullptr, "secret", "2a0fd39da9ad"},
      {nullptr, "Pa55 w0rd!", "6846e343087907abb76a"},
      {"text=alpha1234\nsalt=Qz\nseed=77\n", "secret", "cfbe58f49b1c"},
      {"text=alpha1234\nsalt=Qz\nseed=77\n", "Pa55 w0rd!", "3f166c0677b7241a242d"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.setting != nullptr ? c.setting : "built-in") + c.text);
    if (c.setting != nullptr) {
      WriteSetting(c.setting);
    } else {
      std::remove(kSetting);
    }
    EXPECT_EQ(Hex(Encipher(c.text)), c.hex);
  }
}

TEST(StrCrypt, TheTextMustBeShorterThanTheBuffer) {
  const std::string text = "twelve chars";
  ASSERT_EQ(text.size(), 12u);
  Result refused = Crypt(text, 12);
  EXPECT_EQ(refused.rc, -1);
  EXPECT_EQ(refused.out, std::string(12, static_cast<char>(kFill))) << "the buffer is untouched";
  EXPECT_EQ(LogCount("TAVOStrCrypt("), 1);
  EXPECT_EQ(LogCount("iLen is not enough!!"), 1);

  Result fits = Crypt(text, 13);
  ASSERT_EQ(fits.rc, 0);
  EXPECT_EQ(fits.out[12], '\0');
  EXPECT_EQ(fits.out.substr(0, 12), Encipher(text));

  Result larger = Crypt(text, 20);
  ASSERT_EQ(larger.rc, 0);
  EXPECT_EQ(larger.out.substr(12), std::string(8, '\0'));
}

TEST(StrCrypt, RefusesNullArguments) {
  char out[8];
  std::memset(out, kFill, sizeof out);
  EXPECT_EQ(TAVOStrCrypt(nullptr, out, sizeof out), -1);
  EXPECT_EQ(TAVOStrCrypt("abc", nullptr, 8), -1);
  for (char b : out) ASSERT_EQ(static_cast<unsigned char>(b), kFill);
  EXPECT_EQ(LogCount("crypt_str_crypt TAVOStrCrypt("), 2);
  EXPECT_EQ(LogCount("wrong parameters"), 2);
}

TEST(StrCrypt, CallsInSeveralThreadsDoNotDisturbEachOther) {
  // Each call builds its own tables: shared tables rebuilt by one thread
  // while another enciphers would garble the other's result.
  const std::string text = Cycling(700);
  const std::string expected = Encipher(text);
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        std::string out(text.size() + 1, '\0');
        if (TAVOStrCrypt(text.c_str(), out.data(), static_cast<int>(out.size())) != 0 ||
            out.compare(0, text.size(), expected) != 0) {
          ++wrong;
        }
      }
    });
  }
  for (std::thread &t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
}

TEST(StrCryptSetting, EachValueOfTheSettingChangesTheResult) {
  const std::string text = "network backup password";
  std::remove(kSetting);
  const std::string builtin = Encipher(text);
  const char *settings[] = {
      "text=alpha1234\nsalt=Qz\nseed=77\n",
      "text=alphb1234\nsalt=Qz\nseed=77\n",  // the DES crypt takes 8 bytes of the text
      "text=alpha1234\nsalt=Qy\nseed=77\n",
      "text=alpha1234\nsalt=Qz\nseed=78\n",
  };
  std::string results[std::size(settings)];
  for (std::size_t i = 0; i < std::size(settings); ++i) {
    WriteSetting(settings[i]);
    results[i] = Encipher(text);
    ASSERT_NE(results[i], "failed") << settings[i];
    EXPECT_NE(results[i], builtin) << settings[i];
    for (std::size_t j = 0; j < i; ++j) EXPECT_NE(results[i], results[j]) << settings[i] << settings[j];
    EXPECT_EQ(Decipher(results[i]), text) << "deciphered with the same setting";
  }
  // Deciphered under another setting, the text does not come back.
  WriteSetting(settings[1]);
  EXPECT_NE(Decipher(results[0]), text);
}

TEST(StrCryptSetting, IsReadAsKeyValueLines) {
  const std::string text = "secret";
  WriteSetting("text=alpha1234\nsalt=Qz\nseed=77\n");
  const std::string plain = Encipher(text);
  struct Case {
    const char *what;
    const char *setting;
    bool same;
  };
  const Case cases[] = {
      {"quotes, blanks, comments, other keys",
       "# rotor key\n; another comment\nother=1\n  text = \"alpha1234\"\r\nsalt=\"Qz\"\nseed = 77", true},
      {"hexadecimal seed", "text=alpha1234\nsalt=Qz\nseed=0x4D\n", true},
      {"the first line of a key decides", "text=alpha1234\nsalt=Qz\nseed=77\nseed=78\ntext=other\n", true},
      {"a commented line does not count", "text=alpha1234\nsalt=Qz\n#seed=77\nseed=78\n", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    WriteSetting(c.setting);
    EXPECT_EQ(Encipher(text) == plain, c.same);
  }
  // A file without any of the keys keeps the built-in values.
  std::remove(kSetting);
  const std::string builtin = Encipher(text);
  WriteSetting("# nothing set\nother=\"x\"\ntext=\nseed\n");
  EXPECT_EQ(Encipher(text), builtin);
  WriteSetting("text=alpha1234\n", 0400);
  EXPECT_NE(Encipher(text), builtin) << "a read-only file of root is accepted";
}

TEST(StrCryptSetting, RefusesAnUnsafeFileOrABadValue) {
  const std::string good = "text=Zebra!Moon\nsalt=Qz\nseed=77\n";
  struct Case {
    const char *what;
    const char *message;  // what the log line says
    void (*plant)(const std::string &good);
  };
  const Case cases[] = {
      {"owned by another account", "not by root",
       [](const std::string &g) {
         WriteSetting(g);
         ASSERT_EQ(::chown(kSetting, 1000, 1000), 0);
       }},
      {"writable by others", "gives group or others access",
       [](const std::string &g) { WriteSetting(g, 0602); }},
      {"readable by others", "gives group or others access",
       [](const std::string &g) { WriteSetting(g, 0604); }},
      {"writable by the group", "gives group or others access",
       [](const std::string &g) { WriteSetting(g, 0620); }},
      {"a directory", "not a regular file",
       [](const std::string &) { std::filesystem::create_directories(kSetting); }},
      {"a FIFO", "not a regular file",
       [](const std::string &) {
         std::filesystem::create_directories("/etc/tavo");
         ASSERT_EQ(::mkfifo(kSetting, 0600), 0);
       }},
      {"a link to a good file", "cannot open",
       [](const std::string &g) {
         WriteFile("/etc/tavo/real.conf", g, 0600);
         std::filesystem::create_symlink("/etc/tavo/real.conf", kSetting);
       }},
      {"a one-character salt", "out of range",
       [](const std::string &) { WriteSetting("text=Zebra!Moon\nsalt=Q\n"); }},
      {"a salt character crypt refuses", "out of range",
       [](const std::string &) { WriteSetting("text=Zebra!Moon\nsalt=Q:\n"); }},
      {"an empty text", "out of range", [](const std::string &) { WriteSetting("text=\"\"\n"); }},
      {"a text of 65 bytes", "out of range",
       [](const std::string &) { WriteSetting("text=" + std::string(65, 'z') + "\n"); }},
      {"a seed of 33 bits", "out of range",
       [](const std::string &) { WriteSetting("text=Zebra!Moon\nseed=4294967296\n"); }},
      {"a negative seed", "out of range", [](const std::string &) { WriteSetting("seed=-1\n"); }},
      {"a seed with a tail", "out of range", [](const std::string &) { WriteSetting("seed=77x\n"); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all("/etc/tavo");
    c.plant(good);
    const int before = LogCount(c.message);
    Result r = Crypt("secret", 8);
    EXPECT_EQ(r.rc, -1);
    EXPECT_EQ(r.out, std::string(8, static_cast<char>(kFill))) << "the buffer is untouched";
    EXPECT_EQ(LogCount(c.message), before + 1);
  }
  // The key material itself never reaches the log.
  EXPECT_EQ(LogCount("Zebra!Moon"), 0);
  EXPECT_EQ(LogCount("strcrypt.conf"), static_cast<int>(std::size(cases)));
}

}  // namespace
