// The MTU of network interfaces against the kernel's own interface requests,
// each case in a fresh unit: TAP interfaces at 10, 100 and 1000 Mb/s, the
// unit's veth eth0 (10000 Mb/s) and lo (no Ethernet tool query). A gigabit
// link gets the value live and stored, after the settle wait; any other
// link only stored, at once; a change the kernel refuses is still stored.
// Names the request record or the settings key would cut, values that are
// not decimal numbers and null arguments are refused before anything is
// touched.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <regex>
#include <string>
#include <utility>

#include "support/files.h"
#include "support/net_support.h"
#include "support/unit.h"
#include "tavosdk/base.h"
#include "tavosdk/filelock.h"
#include "tavosdk/net.h"

namespace {

using tavo::testing::AddTap;
using tavo::testing::LiveMtu;
using tavo::testing::ReadFile;
using tavo::testing::WriteFile;

constexpr const char *kSettings = "/etc/tavoinfo.conf";
const std::string kBefore = "eth0_mtu=\"1500\"\ndefaultfs=\"ext3\"\n";

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

// The result of call and the code it recorded, on an error state cleared
// first (so that a code an earlier call left cannot pass for it).
using Outcome = std::pair<int, int>;
Outcome OutcomeOf(const std::function<int()> &call) {
  TLIBErrSetCode(0);
  int result = call();
  return {result, TLIBErrGet()};
}
const Outcome kRefused{-1, ERR_BAD_PARAMETER};

// Whether a line of the unit's system log holds a match of pattern.
bool LogHas(const std::string &pattern) {
  std::regex re(pattern);
  for (const std::string &line : tavo::testing::SyslogLines())
    if (std::regex_search(line, re)) return true;
  return false;
}

class NetMtu : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(std::getenv("TAVO_IN_UNIT"), nullptr) << "runs only in a simulated unit";
    WriteFile(kSettings, kBefore);
  }
};

// --- speed and duplex as the kernel reports them ------------------------------

TEST_F(NetMtu, InfoReportsSpeedDuplexAndMtu) {
  AddTap("tap0", 1500, 1000, "full");
  AddTap("tap1", 1400, 100, "half");
  AddTap("tap2", 9000, 10, "full");
  AddTap("tap3", 1500, 2500, "full");  // a speed outside 10/100/1000
  struct Case {
    const char *name;
    int speed, duplex, mtu;
  } cases[] = {
      {"tap0", 1000, 1, 1500}, {"tap1", 100, 0, 1400}, {"tap2", 10, 1, 9000},
      {"tap3", -1, 1, 1500},   {"eth0", -1, 1, 1500},  // the unit's veth reports 10000 Mb/s
      {"lo", 77, 77, 65536},                           // no Ethernet tool query: speed and duplex untouched
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TAVOETHINFO info{77, 77, 77};
    ASSERT_EQ(TAVONetGetEthInfo(&info, c.name), 0) << std::hex << TLIBErrGet();
    EXPECT_EQ(info.speed, c.speed);
    EXPECT_EQ(info.duplex, c.duplex);
    EXPECT_EQ(info.mtu, c.mtu);
    EXPECT_EQ(TAVONetGetMTUSetting(c.name), c.mtu);
  }
}

TEST_F(NetMtu, AMissingInterfaceCannotBeAsked) {
  TAVOETHINFO info{77, 77, 77};
  EXPECT_EQ(TAVONetGetEthInfo(&info, "nosuch0"), -1);
  EXPECT_EQ(TLIBErrGet(), ERR_DEVICE_IO);
  EXPECT_EQ(info.speed, 77);
  EXPECT_EQ(info.mtu, 77);
  EXPECT_EQ(TAVONetGetMTUSetting("nosuch0"), 0);
  EXPECT_EQ(TLIBErrGet(), ERR_DEVICE_IO);
  EXPECT_EQ(TAVONetSetMTUEth("9000", "nosuch0"), -1);
  EXPECT_EQ(TLIBErrGet(), ERR_DEVICE_IO);
}

// --- set: store, and apply on a gigabit link ----------------------------------

// Links that are not gigabit only get the stored value, without the wait.
TEST_F(NetMtu, OtherLinksOnlyStoreAtOnce) {
  AddTap("tap0", 1500, 100);
  AddTap("tap1", 1500, 10, "half");
  AddTap("tap2", 1500);  // the driver's default speed
  std::string expected = kBefore;
  for (const char *name : {"tap0", "tap1", "tap2", "eth0", "lo"}) {
    SCOPED_TRACE(name);
    int live = LiveMtu(name);
    Clock::time_point start = Clock::now();
    EXPECT_EQ(TAVONetSetMTUValue("9000", name), 0) << std::hex << TLIBErrGet();
    EXPECT_LT(Seconds(start), 4.0) << "waited for a link that was not changed";
    EXPECT_EQ(LiveMtu(name), live);
    if (std::string(name) == "eth0")
      expected = "eth0_mtu=\"9000\"\ndefaultfs=\"ext3\"\n" + expected.substr(kBefore.size());
    else
      expected += std::string(name) + "_mtu=\"9000\"\n";
    EXPECT_EQ(ReadFile(kSettings), expected);
  }
}

TEST_F(NetMtu, AGigabitLinkAppliesStoresAndSettles) {
  AddTap("tap0", 1500, 1000);
  Clock::time_point start = Clock::now();
  EXPECT_EQ(TAVONetSetMTUValue("9000", "tap0"), 0) << std::hex << TLIBErrGet();
  EXPECT_GE(Seconds(start), 5.0);
  EXPECT_EQ(LiveMtu("tap0"), 9000);
  EXPECT_EQ(ReadFile(kSettings), kBefore + "tap0_mtu=\"9000\"\n");
}

// The kernel refuses an MTU beyond the device's limit (65521 for a TAP
// interface): the value is stored all the same and the call fails.
TEST_F(NetMtu, ARefusedChangeIsStillStored) {
  AddTap("tap0", 1500, 1000);
  Clock::time_point start = Clock::now();
  EXPECT_EQ(TAVONetSetMTUValue("65522", "tap0"), -1);
  EXPECT_EQ(TLIBErrGet(), ERR_DEVICE_IO);
  EXPECT_GE(Seconds(start), 5.0);
  EXPECT_EQ(LiveMtu("tap0"), 1500);
  EXPECT_EQ(ReadFile(kSettings), kBefore + "tap0_mtu=\"65522\"\n");
  EXPECT_TRUE(LogHas(R"(TAVONetSetMTUValue \(\d+\) Failed to ifconfig MTU Value\(6C00\)$)"));
}

// An interface that cannot be asked is taken as 100 Mb/s: stored only, and
// the call reports the failed query.
TEST_F(NetMtu, AnInterfaceThatCannotBeAskedIsStoredOnly) {
  Clock::time_point start = Clock::now();
  EXPECT_EQ(TAVONetSetMTUValue("9000", "nosuch0"), -1);
  EXPECT_LT(Seconds(start), 4.0);
  EXPECT_EQ(ReadFile(kSettings), kBefore + "nosuch0_mtu=\"9000\"\n");
  EXPECT_TRUE(LogHas(R"(TAVONetSetMTUValue\(\d+\): Can not get EthInfo\(6C00\)\.$)"));
}

TEST_F(NetMtu, ApplyingAloneLeavesTheSettingsAlone) {
  AddTap("tap0", 1500, 100);
  EXPECT_EQ(TAVONetSetMTUEth("4000", "tap0"), 0);
  EXPECT_EQ(LiveMtu("tap0"), 4000);
  EXPECT_EQ(TAVONetConfSetMTUValue("8000", "tap0"), 0);
  EXPECT_EQ(LiveMtu("tap0"), 4000);
  EXPECT_EQ(ReadFile(kSettings), kBefore + "tap0_mtu=\"8000\"\n");
}

// Another process holding the settings lock keeps the store out (after its
// 5 seconds of tries); the file stays as it was.
TEST_F(NetMtu, StoringWaitsForTheSettingsLock) {
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t holder = fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    char byte = TLIBFileLock(TLIB_LOCK_SETTINGS | TLIB_LOCK_EXCLUSIVE_NB, 0) == 0 ? 'y' : 'n';
    (void)!write(ready[1], &byte, 1);
    pause();
    _exit(0);
  }
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  ASSERT_EQ(byte, 'y');
  EXPECT_EQ(TAVONetConfSetMTUValue("9000", "eth0"), -1);
  EXPECT_EQ(TLIBErrGet(), ERR_LOCK_FAILED);
  EXPECT_TRUE(LogHas(R"(TAVONetConfSetMTUValue \(\d+\) Failed to lock tavoinfo\(400\)$)"));
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
  EXPECT_EQ(ReadFile(kSettings), kBefore);
  EXPECT_EQ(TAVONetConfSetMTUValue("9000", "eth0"), 0);
  EXPECT_EQ(ReadFile(kSettings), "eth0_mtu=\"9000\"\ndefaultfs=\"ext3\"\n");
}

// --- refusals: nothing applied, nothing stored --------------------------------

// A name is never cut: a 16-character name would reach the kernel as its
// first 15 characters (another interface), and a name of 8 or more
// characters would store its MTU under a cut key.
TEST_F(NetMtu, NamesThatWouldBeCutAreRefused) {
  const std::string longest = "tap0123456789ab";  // 15 characters, the kernel's limit
  const std::string eight = "tap12345";
  const std::string seven = "tap1234";
  AddTap(longest, 1500, 1000);
  AddTap(eight, 1500, 1000);
  AddTap(seven, 1500, 100);

  struct Case {
    std::string name;
    bool reaches_interface;  // fits the request record
  } cases[] = {
      {longest + "X", false},   // 16 characters: would be cut to longest
      {longest + "XY", false},  // 17 characters
      {longest, true},
      {eight, true},  // fit the record, but not the key
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const char *name = c.name.c_str();
    EXPECT_EQ(OutcomeOf([name] { return TAVONetSetMTUValue("9000", name); }), kRefused);
    EXPECT_EQ(OutcomeOf([name] { return TAVONetConfSetMTUValue("9000", name); }), kRefused);
    TAVOETHINFO info{77, 77, 77};
    if (c.reaches_interface) {
      EXPECT_EQ(TAVONetGetEthInfo(&info, name), 0);
      EXPECT_EQ(info.speed, 1000);
      EXPECT_EQ(TAVONetGetMTUSetting(name), 1500);
    } else {
      EXPECT_EQ(OutcomeOf([&info, name] { return TAVONetGetEthInfo(&info, name); }), kRefused);
      EXPECT_EQ(info.speed, 77);
      EXPECT_EQ(OutcomeOf([name] { return TAVONetGetMTUSetting(name); }), kRefused);
      EXPECT_EQ(OutcomeOf([name] { return TAVONetSetMTUEth("9000", name); }), kRefused);
    }
  }
  EXPECT_TRUE(LogHas(R"(TAVONetGetMTUSetting:\d+ interface name is too long$)"));
  EXPECT_EQ(LiveMtu(longest), 1500);
  EXPECT_EQ(LiveMtu(eight), 1500);
  EXPECT_EQ(ReadFile(kSettings), kBefore);

  // The longest names that fit: applied live (15 characters), stored (7).
  EXPECT_EQ(TAVONetSetMTUEth("9000", longest.c_str()), 0);
  EXPECT_EQ(LiveMtu(longest), 9000);
  EXPECT_EQ(TAVONetSetMTUValue("9000", seven.c_str()), 0);
  EXPECT_EQ(ReadFile(kSettings), kBefore + "tap1234_mtu=\"9000\"\n");
}

// The value is written into the settings file as it is: only a decimal
// number that fits the request's MTU field is taken.
TEST_F(NetMtu, ValuesMustBeDecimalNumbers) {
  AddTap("tap0", 1500, 1000);
  for (const char *value : {"", "abc", "90 00", " 9000", "9000\n", "9000\"\nextra=\"1", "-1", "+9000",
                            "9000x", "0x2328", "2147483648", "12345678901", "99999999999999999999"}) {
    SCOPED_TRACE(std::string("[") + value + "]");
    EXPECT_EQ(OutcomeOf([value] { return TAVONetSetMTUValue(value, "tap0"); }), kRefused);
    EXPECT_EQ(OutcomeOf([value] { return TAVONetConfSetMTUValue(value, "tap0"); }), kRefused);
    EXPECT_EQ(OutcomeOf([value] { return TAVONetSetMTUEth(value, "tap0"); }), kRefused);
  }
  EXPECT_EQ(LiveMtu("tap0"), 1500);
  EXPECT_EQ(ReadFile(kSettings), kBefore);
  // The largest number is a value; the kernel refuses it as an MTU.
  EXPECT_EQ(TAVONetConfSetMTUValue("2147483647", "tap0"), 0);
  EXPECT_EQ(ReadFile(kSettings), kBefore + "tap0_mtu=\"2147483647\"\n");
  EXPECT_EQ(TAVONetSetMTUEth("2147483647", "tap0"), -1);
  EXPECT_EQ(TLIBErrGet(), ERR_DEVICE_IO);
}

// Names whose key would not read back as itself from the settings file.
TEST_F(NetMtu, NamesThatMakeNoKeyAreNotStored) {
  for (const char *name : {"", "a=b", "#eth0", " eth0", "eth\n0"}) {
    SCOPED_TRACE(std::string("[") + name + "]");
    EXPECT_EQ(OutcomeOf([name] { return TAVONetConfSetMTUValue("9000", name); }), kRefused);
    EXPECT_EQ(OutcomeOf([name] { return TAVONetSetMTUValue("9000", name); }), kRefused);
  }
  EXPECT_EQ(ReadFile(kSettings), kBefore);
}

TEST_F(NetMtu, NullArgumentsAreRefused) {
  TAVOETHINFO info{77, 77, 77};
  struct Case {
    const char *what;
    std::function<int()> call;
  } cases[] = {
      {"set, no value", [] { return TAVONetSetMTUValue(nullptr, "eth0"); }},
      {"set, no name", [] { return TAVONetSetMTUValue("9000", nullptr); }},
      {"store, no value", [] { return TAVONetConfSetMTUValue(nullptr, "eth0"); }},
      {"store, no name", [] { return TAVONetConfSetMTUValue("9000", nullptr); }},
      {"info, no record", [] { return TAVONetGetEthInfo(nullptr, "eth0"); }},
      {"info, no name", [&info] { return TAVONetGetEthInfo(&info, nullptr); }},
      {"apply, no value", [] { return TAVONetSetMTUEth(nullptr, "eth0"); }},
      {"apply, no name", [] { return TAVONetSetMTUEth("9000", nullptr); }},
      {"query, no name", [] { return TAVONetGetMTUSetting(nullptr); }},
  };
  for (const Case &c : cases) EXPECT_EQ(OutcomeOf(c.call), kRefused) << c.what;
  EXPECT_TRUE(LogHas(R"(TAVONetGetMTUSetting:\d+ bad parameter$)"));
  EXPECT_EQ(info.speed, 77);
  EXPECT_EQ(LiveMtu("eth0"), 1500);
  EXPECT_EQ(ReadFile(kSettings), kBefore);
}

}  // namespace
