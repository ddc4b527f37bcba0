// Writing images to the simulated flash: the updater against plain dd and
// cmp processes on the same device, in the same run.
//
// Run (as root, from the repository, after building this build directory):
//   TAVO_BUILD_DIR=$PWD/build-bench tools/unit fresh -- build-bench/bin/flash_bench
// The program makes its own chips with the flash simulator of its build
// directory (flashsim-image create, flashsim start, as the in-unit tests
// do), so one plain fresh unit serves every pair, the disk-on-chip one
// included (in a unit made with --flash, of any kind, it replaces the
// unit's chip the same way); it refuses to run outside a unit. The whole
// program runs in well under two minutes.
//
// Pairs (baseline first, then ours, which reports ratio = ours / baseline of
// the median iteration times, and ratio_min of the minimum times):
// 1. CopyVerify/4 and /7 MiB: UPDTCopyFile(16384-byte chunks) +
//    UPDTVerifyFile(8192) against "/bin/dd if=IMAGE of=DEVICE bs=16k" +
//    "/usr/bin/cmp -n SIZE IMAGE DEVICE", on an ordinary chip whose zImage
//    device is placed over the chip's first 7 MiB. The device is erased
//    (MEMERASE) before every iteration of both arms, outside the timing.
//    Goal: ratio <= 1.05.
// 2. NorUpdate: the updater program on an ordinary unit with a package of
//    seven images (every partition except the FIS directory, each as long
//    as the data its partition holds): analysis, backup of the 8
//    partitions, erase/write/verify of the 7, their FIS directory entries,
//    configuration. Baseline: dd reads of the 8 devices into a backup
//    directory, then for each image the same whole-partition erase (a
//    MEMERASE request made here: no erase tool is on the unit), a dd write,
//    a cmp, and the same FIS entry request (one ioctl). Each iteration of
//    both arms starts from a newly made chip, outside the timing.
//    Goal: ratio <= 1.3.
// 3. DocUpdate: the same package on a disk-on-chip unit (chip of kind doc,
//    boot_medium=doc): the updater's disk-on-chip path (backup of the 8
//    partitions, a dd write and a read-back of each image; no erase, no
//    directory) against dd reads, dd writes and cmp of the same bytes.
//    Skipped, with the reason, while the updater reports that path not
//    available in its build. Goal: ratio <= 1.3.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <mtd/mtd-user.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench_figures.h"
#include "updater/engine.h"
#include "updater/mtd.h"

namespace {

namespace fs = std::filesystem;
using tavo::bench::Report;
using tavo::bench::Samples;
using tavo::bench::Timed;

// Refuses to start on the host, before any benchmark touches /dev or /sim.
const bool kInUnit = [] {
  if (std::getenv("TAVO_IN_UNIT") == nullptr) {
    std::fprintf(stderr,
                 "flash_bench: serves /dev/mtd* and writes /sim and /volume1; run it in a unit: "
                 "TAVO_BUILD_DIR=<build> tools/unit fresh -- <build>/bin/flash_bench\n");
    std::exit(2);
  }
  return true;
}();

constexpr char kState[] = "/sim/flash";
constexpr char kScratch[] = "/volume1/flash_bench";
constexpr char kPackage[] = "/volume1/upd@te";
constexpr uint32_t kMiB = 1024 * 1024;

// ---------------------------------------------------------------- helpers

std::string BinDir() {
  static const std::string dir = fs::read_symlink("/proc/self/exe").parent_path().string();
  return dir;
}

// Runs argv (argv[0] a path), standard output and error thrown away unless
// keep_output; its exit status, or 128 + signal.
int RunProgram(const std::vector<std::string> &argv, const char *cwd = nullptr, bool keep_output = false) {
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    if (!keep_output) {
      int null = open("/dev/null", O_WRONLY);
      if (null >= 0) {
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
      }
    }
    if (cwd != nullptr && chdir(cwd) != 0) _exit(120);
    std::vector<char *> args;
    for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string ReadText(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteText(const std::string &path, const std::string &text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out.flush()) throw std::runtime_error("cannot write " + path);
}

// An image of size bytes from a seeded xorshift: no 0xFF runs, nothing a
// file system or the simulator could shortcut.
void MakeImage(const std::string &path, size_t size, uint32_t seed) {
  std::string data(size, '\0');
  uint32_t x = seed | 1;
  for (size_t i = 0; i < size; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    data[i] = static_cast<char>(x & 0x7F);
  }
  WriteText(path, data);
}

// Sets key=value in /sim/kernel.conf (the kernel stand-in's answers).
void SetKernel(const std::string &key, const std::string &value) {
  std::istringstream in(ReadText("/sim/kernel.conf"));
  std::string out, line;
  bool done = false;
  while (std::getline(in, line)) {
    if (line.rfind(key + "=", 0) == 0) {
      line = key + "=" + value;
      done = true;
    }
    out += line + "\n";
  }
  if (!done) out += key + "=" + value + "\n";
  WriteText("/sim/kernel.conf", out);
}

// The chip served on /dev/mtd*: made anew (of kind ordinary or doc) by Make,
// stopped at exit.
void StopChip() { (void)RunProgram({BinDir() + "/flashsim", "stop", "--state", kState, "--dev", "/dev"}); }

void MakeChip(const std::string &kind) {
  static const bool kStopAtExit = [] { return std::atexit(StopChip) == 0; }();
  (void)kStopAtExit;
  StopChip();
  fs::create_directories(kState);
  if (RunProgram({BinDir() + "/flashsim-image", "create", "--state", kState, "--kind", kind}) != 0)
    throw std::runtime_error("flashsim-image create --kind " + kind + " failed");
  SetKernel("boot_medium", kind == "doc" ? "doc" : "nor");
  if (RunProgram({BinDir() + "/flashsim", "start", "--state", kState, "--dev", "/dev", "--watch",
                  std::to_string(getpid())}) != 0)
    throw std::runtime_error("flashsim start failed (see /sim/flash/flashsim.err)");
}

// MEMERASE of the device's first length bytes (0: the whole device).
bool Erase(const std::string &device, uint32_t length = 0) {
  int fd = open(device.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  mtd_info_user info{};
  bool ok = ioctl(fd, MEMGETINFO, &info) == 0;
  if (ok) {
    if (length == 0) length = info.size;
    length = (length + info.erasesize - 1) / info.erasesize * info.erasesize;
    erase_info_user e{0, length};
    ok = ioctl(fd, MEMERASE, &e) == 0;
  }
  close(fd);
  return ok;
}

// ------------------------------------------ 1. image copy and verify

constexpr char kWindowDevice[] = "/dev/mtd1";
constexpr uint32_t kChipBase = 0xFF800000;
constexpr uint32_t kWindowSize = 7 * kMiB;

std::string ImagePath(uint32_t size) { return std::string(kScratch) + "/image-" + std::to_string(size); }

// An ordinary chip whose zImage device spans the chip's first 7 MiB, and
// the two images.
bool PrepareCopyChip(benchmark::State &state) {
  static bool ready = false;
  if (ready) return true;
  try {
    fs::create_directories(kScratch);
    MakeImage(ImagePath(4 * kMiB), 4 * kMiB, 4);
    MakeImage(ImagePath(7 * kMiB), 7 * kMiB, 7);
    MakeChip("ordinary");
  } catch (const std::exception &e) {
    state.SkipWithError(e.what());
    return false;
  }
  if (TAVOMTDModifyPartitionSize(kWindowDevice, kChipBase, kWindowSize) != 0) {
    state.SkipWithError("cannot place the zImage device over 7 MiB");
    return false;
  }
  ready = true;
  return true;
}

// One arm of the copy+verify pair: each iteration erases the window
// (untimed) and times write_and_check(image, size).
template <typename Fn>
void CopyVerifyArm(benchmark::State &state, bool baseline, const char *what, Fn write_and_check) {
  const uint32_t size = static_cast<uint32_t>(state.range(0)) * kMiB;
  if (!PrepareCopyChip(state)) return;
  const std::string image = ImagePath(size);
  Samples samples;
  for (auto _ : state) {
    if (!Erase(kWindowDevice, size)) {
      state.SkipWithError("erase failed");
      break;
    }
    bool ok = false;
    double t = Timed([&] { return write_and_check(image, size); }, &ok);
    if (!ok) {
      state.SkipWithError((std::string(what) + " failed").c_str());
      break;
    }
    samples.Add(t, state);
  }
  state.SetBytesProcessed(int64_t{state.iterations()} * size * 2);
  Report(state, samples, "copy" + std::to_string(state.range(0)), baseline);
}

void BM_CopyVerify_DdCmp(benchmark::State &state) {
  CopyVerifyArm(state, true, "dd or cmp", [](const std::string &image, uint32_t size) {
    return RunProgram({"/bin/dd", "if=" + image, std::string("of=") + kWindowDevice, "bs=16k"}) == 0 &&
           RunProgram({"/usr/bin/cmp", "-n", std::to_string(size), image, kWindowDevice}) == 0;
  });
}
BENCHMARK(BM_CopyVerify_DdCmp)
    ->Arg(4)
    ->Arg(7)
    ->Iterations(10)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_CopyVerify_UPDT(benchmark::State &state) {
  CopyVerifyArm(state, false, "UPDTCopyFile or UPDTVerifyFile", [](const std::string &image, uint32_t size) {
    // As one try of the updater's write phase: its progress included.
    gTotalBytes = 2 * uint64_t{size};
    gDoneBytes = 0;
    return UPDTCopyFile(image.c_str(), kWindowDevice, size, updt::kCopyChunk) == 0 &&
           UPDTVerifyFile(image.c_str(), kWindowDevice, size, updt::kVerifyChunk) == 0;
  });
}
BENCHMARK(BM_CopyVerify_UPDT)->Arg(4)->Arg(7)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

// ------------------------------------------------- 2./3. whole updates

// A partition of the chip: its device, FIS name, package file, placement
// and the length of the image the package carries for it (0: none).
struct Part {
  const char *device;
  const char *name;
  const char *file;
  uint32_t base, size, image;
};

// The ordinary chip (tools/flashsim/README.md); the package carries every
// partition but the FIS directory, each image as long as the data the
// partition holds, so nothing moves.
const std::vector<Part> kOrdinary = {
    {"/dev/mtd0", "RedBoot", "RedBoot.msys", 0xFFFB0000, 0x00040000, 0x0003A448},
    {"/dev/mtd1", "zImage", "zImage", 0xFF800000, 0x00180000, 0x0012C3E4},
    {"/dev/mtd2", "rd.gz", "rd.bin", 0xFF980000, 0x00300000, 0x002B1E70},
    {"/dev/mtd3", "AllLib.tgz", "AllLib.tgz", 0xFFC80000, 0x002F0000, 0x0026A010},
    {"/dev/mtd4", "vendor", "vendor", 0xFFF70000, 0x00010000, 0x00010000},
    {"/dev/mtd5", "tavocfg", "tavocfg", 0xFFF80000, 0x00020000, 0x00020000},
    {"/dev/mtd6", "RedBoot Config", "RedBoot Config", 0xFFFA0000, 0x00010000, 0x00010000},
    {"/dev/mtd7", "FIS Directory", "FIS Directory", 0xFFFF0000, 0x00010000, 0},
};

// The disk-on-chip: the same eight names back to back in 16 KiB units; the
// package carries the images of the data lengths the chip holds.
constexpr uint32_t kUnit = 16384;
const std::vector<Part> kDoc = {
    {"/dev/mtd0", "RedBoot", "RedBoot.msys", 0, 16 * kUnit, 0x3A448},
    {"/dev/mtd1", "zImage", "zImage", 0, 96 * kUnit, 0x12C3E4},
    {"/dev/mtd2", "rd.gz", "rd.bin", 0, 192 * kUnit, 0x2B1E70},
    {"/dev/mtd3", "AllLib.tgz", "AllLib.tgz", 0, 512 * kUnit, 0x76A010},
    {"/dev/mtd4", "vendor", "vendor", 0, 4 * kUnit, 0x10000},
    {"/dev/mtd5", "tavocfg", "tavocfg", 0, 8 * kUnit, 0x20000},
    {"/dev/mtd6", "RedBoot Config", "RedBoot Config", 0, 4 * kUnit, 0x10000},
    {"/dev/mtd7", "FIS Directory", "FIS Directory", 0, 4 * kUnit, 0},
};

std::string ModelOfUnit() {
  std::istringstream in(ReadText("/etc.defaults/tavoinfo.conf"));
  std::string line, model;
  while (std::getline(in, line))
    if (line.rfind("unique=", 0) == 0) model = line.substr(7);
  model.erase(std::remove(model.begin(), model.end(), '"'), model.end());
  return model;
}

// The package in /volume1/upd@te: VERSION (the unit's model, 2.0.3.601),
// the images of parts and this build's updater.
void MakePackage(const std::vector<Part> &parts) {
  fs::remove_all(kPackage);
  fs::create_directories(kPackage);
  WriteText(std::string(kPackage) + "/VERSION", "unique=\"" + ModelOfUnit() +
                                                    "\"\nmajorversion=\"2\"\nminorversion=\"0\"\n"
                                                    "buildphase=\"3\"\nbuildnumber=\"601\"\n");
  uint32_t seed = 11;
  for (const Part &p : parts)
    if (p.image != 0) MakeImage(std::string(kPackage) + "/" + p.file, p.image, seed++);
  const std::string updater = std::string(kPackage) + "/updater";
  fs::copy_file(BinDir() + "/updater", updater, fs::copy_options::overwrite_existing);
  fs::permissions(updater, fs::perms::owner_all);
}

// The updater's run as the management interface starts it.
int RunUpdater() { return RunProgram({std::string(kPackage) + "/updater"}, "/"); }

// Whether the system log (written by the unit's collector a moment later)
// says that the disk-on-chip path is not in this build.
bool DocPathMissing() {
  for (int i = 0; i < 30; ++i) {
    if (ReadText("/var/log/messages").find("UPDTMSysUpdate: not available") != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

// The baseline: the backup as dd reads of every device, then for each image
// the erase (NOR only; a disk-on-chip write replaces the bytes), a dd write,
// a cmp and (NOR) the FIS entry request.
bool PlainUpdate(const std::vector<Part> &parts, bool nor) {
  const std::string backup = std::string(kPackage) + "/b@ckup";
  fs::remove_all(backup);
  if (mkdir(backup.c_str(), 0700) != 0) return false;
  for (const Part &p : parts)
    if (RunProgram(
            {"/bin/dd", std::string("if=") + p.device, "of=" + backup + "/mtd_" + p.name, "bs=16384"}) != 0)
      return false;
  for (const Part &p : parts) {
    if (p.image == 0) continue;
    const std::string image = std::string(kPackage) + "/" + p.file;
    if (nor && !Erase(p.device)) return false;
    if (RunProgram({"/bin/dd", "if=" + image, std::string("of=") + p.device, "bs=16k"}) != 0) return false;
    if (RunProgram({"/usr/bin/cmp", "-n", std::to_string(p.image), image, p.device}) != 0) return false;
    if (nor) {
      FIS_MODIFY rec = updt::MakeFisModify(p.name, p.base, p.size, p.image);
      if (TAVOMTDModifyFISEntry("/dev/mtd7", &rec) != 0) return false;
    }
  }
  fs::remove_all(backup);
  return true;
}

// One whole-update benchmark: a new chip of kind before each iteration
// (outside the timing), then the updater or the baseline.
void WholeUpdate(benchmark::State &state, const std::string &kind, const std::vector<Part> &parts,
                 bool baseline) {
  const bool nor = kind != "doc";
  try {
    MakeChip(kind);
    MakePackage(parts);
  } catch (const std::exception &e) {
    state.SkipWithError(e.what());
    return;
  }
  if (!nor) {
    // Does this build's updater have the disk-on-chip path at all?
    static int probe = -1;
    if (probe < 0) {
      probe = RunUpdater() != 0 && DocPathMissing() ? 1 : 0;
      if (probe == 1)
        std::fprintf(stderr,
                     "flash_bench: the updater reports the disk-on-chip path (UPDTMSysUpdate) not available "
                     "in this build: DocUpdate skipped\n");
    }
    if (probe == 1) {
      state.SkipWithError("skipped: the disk-on-chip update is not available in this build of the updater");
      return;
    }
  }
  Samples samples;
  for (auto _ : state) {
    try {
      MakeChip(kind);
    } catch (const std::exception &e) {
      state.SkipWithError(e.what());
      break;
    }
    bool ok = false;
    int status = 0;
    double t = Timed(
        [&] {
          if (baseline) return PlainUpdate(parts, nor);
          status = RunUpdater();
          return status == 0;
        },
        &ok);
    if (!ok) {
      state.SkipWithError(baseline ? "dd, cmp, erase or FIS entry failed"
                                   : ("updater exited " + std::to_string(status)).c_str());
      break;
    }
    samples.Add(t, state);
  }
  Report(state, samples, kind, baseline);
}

void BM_NorUpdate_Dd(benchmark::State &state) { WholeUpdate(state, "ordinary", kOrdinary, true); }
void BM_NorUpdate_Updater(benchmark::State &state) { WholeUpdate(state, "ordinary", kOrdinary, false); }
void BM_DocUpdate_Dd(benchmark::State &state) { WholeUpdate(state, "doc", kDoc, true); }
void BM_DocUpdate_Updater(benchmark::State &state) { WholeUpdate(state, "doc", kDoc, false); }
BENCHMARK(BM_NorUpdate_Dd)->Iterations(9)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NorUpdate_Updater)->Iterations(9)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DocUpdate_Dd)->Iterations(9)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DocUpdate_Updater)->Iterations(9)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
