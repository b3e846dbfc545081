#include "base/uatomicfile.h"
#include "files/ufilelock.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace qm;

namespace {
mode_t ModeOf(const std::filesystem::path& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// Sets the process umask for the life of the object.
struct ScopedUmask {
    mode_t previous;
    explicit ScopedUmask(mode_t mask) : previous(::umask(mask)) {}
    ~ScopedUmask() { ::umask(previous); }
};
} // namespace

// New files follow the umask, replaced ones keep their permissions, and the process umask is never
// changed, not even for a moment by writers on two threads (the keeper writes on a worker thread
// while the window saves on its own).
TEST(AtomicFile, PermissionsFollowTheUmaskWhichStaysAsItWas) {
    TempDir dir;
    const ScopedUmask mask(027);

    const auto created = dir / "new.txt";
    ASSERT_TRUE(WriteFileAtomically(created, "a").Ok);
    EXPECT_EQ(ModeOf(created), 0640u);

    const auto kept = dir / "kept.txt";
    TempDir::Write(kept, "old");
    ::chmod(kept.c_str(), 0604);
    ASSERT_TRUE(WriteFileAtomically(kept, "new").Ok);
    EXPECT_EQ(TempDir::Read(kept), "new");
    EXPECT_EQ(ModeOf(kept), 0604u);

    auto writeNewFiles = [&dir](const std::string& prefix) {
        for (int i = 0; i < 40; ++i)
            EXPECT_TRUE(WriteFileAtomically(dir / (prefix + std::to_string(i)), "x").Ok);
    };
    std::thread other(writeNewFiles, "a");
    writeNewFiles("b");
    other.join();
    EXPECT_EQ(::umask(027), 027u);
    for (const char* name : {"a0", "a39", "b0", "b39"})
        EXPECT_EQ(ModeOf(dir / name), 0640u) << name;
}

// What is not a regular file is refused at once, with what it is, and never waited on: a FIFO
// named as a file to read would otherwise block until some writer came.
TEST(AtomicFile, ReadingRefusesWhatIsNotARegularFile) {
    TempDir dir;
    const auto fifo = dir / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_directory(dir / "folder");
    struct Case {
        std::filesystem::path path;
        const char* message;
    };
    const Case cases[] = {{fifo, "fifo is not a regular file"},
                          {dir / "folder", "folder is a folder"},
                          {dir / "absent", "Cannot open"}};
    for (const Case& c : cases) {
        std::string bytes = "kept";
        const FileResult r = ReadWholeFile(c.path, bytes);
        EXPECT_FALSE(r.Ok) << c.path;
        EXPECT_NE(r.Message.find(c.message), std::string::npos) << r.Message;
        EXPECT_EQ(bytes, "kept");
    }
    TempDir::Write(dir / "big", std::string(100, 'x'));
    std::string bytes;
    const FileResult big = ReadWholeFile(dir / "big", bytes, 99);
    EXPECT_NE(big.Message.find("is too large (100 bytes; at most 99 are read)"), std::string::npos)
        << big.Message;
}

// A writer killed between creating its temporary file and renaming it leaves the file behind; the
// next write of the same file removes it. Temporary files of living writers and of other files stay.
TEST(AtomicFile, TemporariesLeftByKilledWritersGoAtTheNextWrite) {
    TempDir dir;
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ASSERT_GT(child, 0);
    ::waitpid(child, nullptr, 0); // a process id that no longer runs
    const std::string dead = std::to_string(child);
    const std::string alive = std::to_string(::getppid());
    const std::vector<std::string> left = {".o.q47." + dead + ".3.tmp", ".o.q47." + dead + ".17.tmp"};
    const std::vector<std::string> kept = {".o.q47." + alive + ".1.tmp", ".other.q47." + dead + ".1.tmp",
                                           ".o.q47." + dead + ".tmp", "o.q47." + dead + ".3.tmp"};
    for (const auto& names : {left, kept})
        for (const std::string& name : names)
            TempDir::Write(dir / name, "partial");
    ASSERT_TRUE(WriteFileAtomically(dir / "o.q47", "whole"));
    for (const std::string& name : left)
        EXPECT_FALSE(std::filesystem::exists(dir / name)) << name;
    for (const std::string& name : kept)
        EXPECT_TRUE(std::filesystem::exists(dir / name)) << name;
    EXPECT_EQ(TempDir::Read(dir / "o.q47"), "whole");
}

// One writer at a time: a second one is refused at once, naming the file and the holder, and may
// write once the first has let go. Reads are never stopped.
TEST(FileLock, SecondWriterIsRefusedNamingTheHolder) {
    TempDir dir;
    const auto file = dir / "o.q47";
    CFileLock first;
    ASSERT_TRUE(first.Acquire(file));
    EXPECT_TRUE(CFileLock::HeldHere(dir / "." / "o.q47"));
    CFileLock second;
    const FileResult refused = second.Acquire(file);
    EXPECT_FALSE(refused.Ok);
    EXPECT_NE(refused.Message.find(file.string() + " is being written by another program (process " +
                                   std::to_string(::getpid()) + ")"),
              std::string::npos)
        << refused.Message;
    first.Release();
    EXPECT_FALSE(CFileLock::HeldHere(file));
    EXPECT_TRUE(second.Acquire(file));
    EXPECT_FALSE(std::filesystem::exists(dir / "o.q47")); // the lock is beside the file, not the file
}
