// hoxel end to end, with the clock set by libfaketime.
#include "harness.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

using words = std::vector<std::string>;

namespace {

// libfaketime, loaded straight into the run: the faketime command would make
// a semaphore and a shared memory file for each run, which stay in /dev/shm
// when a run is cut short and make a later run of the same process id fail.
// ld.so puts the run's own library folder in place of $LIB, the 32-bit one
// for a 32-bit build.
constexpr const char* libfaketime = "LD_PRELOAD=/usr/$LIB/faketime/libfaketime.so.1";

bool libfaketime_installed() {
    std::error_code ec;
    for (const auto& dir : std::filesystem::directory_iterator("/usr/lib", ec))
        if (std::filesystem::exists(dir.path() / "faketime/libfaketime.so.1", ec)) return true;
    return std::filesystem::exists("/usr/lib/faketime/libfaketime.so.1", ec);
}

// A run of hoxel with its clock stopped at `reading` (libfaketime's format:
// "YYYY-MM-DD hh:mm:ss[.frac]" in local time, or seconds since 1970 with
// FAKETIME_FMT=%s among env), and the line it must write.
harness::row at(const std::string& reading, const words& args, words env, const std::string& out,
                harness::not_on_wine wine = harness::not_on_wine::holds,
                harness::source_location where = harness::source_location::current()) {
    static const bool installed = libfaketime_installed();
    EXPECT_TRUE(installed) << "these tests need libfaketime (apt-get install faketime)";
    env.push_back(libfaketime);
    env.push_back("FAKETIME=" + reading);
    // libfaketime comes in front of a sanitizer's runtime.
    const char* asan = std::getenv("ASAN_OPTIONS");
    env.push_back(std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":verify_asan_link_order=0");
    return {.args = args, .out = out, .how = {.env = env}, .tool = "hoxel", .wine = wine, .where = where};
}

const harness::answers hoxel = harness::answers_of("hoxel");

// Under an emulator libfaketime is loaded into the emulator, which makes
// the program's clock calls; some emulators make them past the library
// (Debian 13's qemu-user), and then no reading can be set.  The native
// builds run these rows in any case.
bool clock_can_be_set() {
    if (harness::emulator().empty()) return true;
    static const bool reaches = [] {
        harness::row probe = at("1989-10-12 09:05:03", {}, {"TZ=UTC0"}, "");
        return harness::run("hoxel", {}, probe.how).out.rfind("10/12/89 ", 0) == 0;
    }();
    return reaches;
}

} // namespace

TEST(Hoxel, LineOfTheLocalClock) {
    if (!clock_can_be_set())
        GTEST_SKIP() << "libfaketime does not reach the program under " << harness::emulator().front();
    const words utc = {"TZ=UTC0"};
    harness::check("", {
        at("1989-10-12 09:05:03", {}, utc, "10/12/89 at 09:05:03\r\n"),
        at("2024-03-15 17:45:00", {}, utc, "3/15/124 at 17:45:00\r\n"),
        at("2000-01-01 00:00:00", {}, utc, "1/1/100 at 00:00:00\r\n"),
        at("2024-03-15 12:00:59.99", {}, utc, "3/15/124 at 12:00:59\r\n"), // truncated, not rounded
        at("2024-03-15 12:00:59.99", {}, {"TZ=EST5EDT,M3.2.0,M11.1.0"}, "3/15/124 at 12:00:59\r\n"),
        at("2040-06-01 10:00:00", {}, utc, "6/1/140 at 10:00:00\r\n"),
        // One instant in three zones: the fields are the local ones.
        at("1710504059", {}, {"FAKETIME_FMT=%s", "TZ=UTC0"}, "3/15/124 at 12:00:59\r\n"),
        at("1710504059", {}, {"FAKETIME_FMT=%s", "TZ=KST-9"}, "3/15/124 at 21:00:59\r\n"),
        at("1710504059", {}, {"FAKETIME_FMT=%s", "TZ=EST5EDT,M3.2.0,M11.1.0"}, "3/15/124 at 08:00:59\r\n"),
        // The first second a signed 32-bit count cannot hold.
        at("2147483648", {}, {"FAKETIME_FMT=%s", "TZ=UTC0"}, "1/19/138 at 03:14:08\r\n"),
        at("253402300799", {}, {"FAKETIME_FMT=%s", "TZ=UTC0"}, "12/31/8099 at 23:59:59\r\n"),
        // The last second whose year fits an int, and a daylight-time change
        // two thousand million years on, where the C library's own rules
        // are an hour off (the farthest that faketime can set).
        at("67768036191676799", {}, {"FAKETIME_FMT=%s", "TZ=UTC0"}, "12/31/2147483647 at 23:59:59\r\n",
           harness::not_on_wine::far_clock),
        at("63113905899356399", {}, {"FAKETIME_FMT=%s", "TZ=EST5EDT,M3.2.0,M11.1.0"},
           "3/10/2000000130 at 01:59:59\r\n", harness::not_on_wine::far_clock),
        at("63113905899356400", {}, {"FAKETIME_FMT=%s", "TZ=EST5EDT,M3.2.0,M11.1.0"},
           "3/10/2000000130 at 03:00:00\r\n", harness::not_on_wine::far_clock),
    });
}

// A clock that cannot be read is said so, with a failing status, never
// answered with some date.
TEST(Hoxel, ClockThatCannotBeRead) {
    const char* asan = std::getenv("ASAN_OPTIONS");
    harness::check("hoxel", {
        {.args = {},
         .out = "",
         .err = "hoxel: can't read the clock",
         .status = 2,
         .how = {.env = {"LD_PRELOAD=" KESTRA_FAULTS_LIBRARY, "KESTRA_FAULTS=in=hoxel,percent=100,clock_gettime=einval",
                         std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":verify_asan_link_order=0"}},
         .wine = harness::not_on_wine::preloaded_library},
    });
}

TEST(Hoxel, Options) {
    if (!clock_can_be_set())
        GTEST_SKIP() << "libfaketime does not reach the program under " << harness::emulator().front();
    const std::string line = "10/12/89 at 09:05:03\r\n";
    auto run_at_1989 = [](const words& args, const std::string& out) {
        return at("1989-10-12 09:05:03", args, {"TZ=UTC0"}, out);
    };
    harness::check("", {
        run_at_1989({"-V", "-?"}, hoxel.version),
        run_at_1989({"-v?"}, hoxel.version),
        run_at_1989({"-?v"}, hoxel.help),
        run_at_1989({"-xv"}, hoxel.invalid),
        run_at_1989({"-"}, line),
        run_at_1989({"-", "-v"}, hoxel.version),
        run_at_1989({"today"}, line),
        run_at_1989({"today", "-v", "-x"}, line),
        run_at_1989({"/?"}, line),
    });
}
