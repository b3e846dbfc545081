// What the rest of the program relies on from the platform layer, the same on every system: the
// file replaced whole, a lock another holder sees, a TCP connection both ways and its end, and
// the program's own folder and id.

#include "base/uatomicfile.h"
#include "files/ufilelock.h"
#include "platform/ubytestream.h"
#include "platform/uclock.h"
#include "platform/ufileio.h"
#include "platform/ulockfile.h"
#include "platform/uprocess.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

using namespace qm;

TEST(PlatformFile, NewFileReplacesTheOldOneWholeAndANameInUseIsRefused) {
    TempDir dir;
    const auto target = dir / "measure.q47";
    TempDir::Write(target, "old content");

    // CreateNew refuses a name that exists, setting existed and an error text, so the target is
    // never opened for writing. The new content goes to a .tmp file, and RenameOver then moves it
    // over the target.
    Platform::CFile file;
    bool existed = false;
    EXPECT_FALSE(file.CreateNew(target, existed));
    EXPECT_TRUE(existed);
    EXPECT_FALSE(file.Error().empty());

    const auto temp = dir / "measure.q47.tmp";
    ASSERT_TRUE(file.CreateNew(temp, existed)) << file.Error();
    // The content holds a NUL byte and is built with an explicit length of 11, so all 11 bytes
    // must reach the file.
    ASSERT_TRUE(file.WriteAll(std::string("new\0content", 11)));
    ASSERT_TRUE(file.Flush());
    ASSERT_TRUE(file.Close());
    std::string error;
    ASSERT_TRUE(Platform::RenameOver(temp, target, error)) << error;
    EXPECT_EQ(TempDir::Read(target), std::string("new\0content", 11));
    EXPECT_FALSE(std::filesystem::exists(temp));

    // The writer of the program does the same through the layer, and leaves nothing beside.
    ASSERT_TRUE(WriteFileAtomically(target, "third").Ok);
    std::string bytes;
    ASSERT_TRUE(ReadWholeFile(target, bytes).Ok);
    EXPECT_EQ(bytes, "third");
    // Only the target remains in the folder, so WriteFileAtomically leaves no temporary file
    // beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);
}

TEST(PlatformFile, ReadingRefusesAFolderAndSaysWhyAMissingFileFails) {
    TempDir dir;
    Platform::CFile file;
    EXPECT_EQ(file.OpenForReading(dir.Path()), Platform::CFile::opFolder);
    EXPECT_EQ(file.OpenForReading(dir / "absent.q47"), Platform::CFile::opCannotOpen);
    EXPECT_FALSE(file.Error().empty());

    std::string bytes = "kept";
    // Reading a folder fails with a message saying it is a folder, and the output string keeps its
    // old value.
    const FileResult read = ReadWholeFile(dir.Path(), bytes);
    EXPECT_FALSE(read.Ok);
    EXPECT_NE(read.Message.find("is a folder"), std::string::npos) << read.Message;
    EXPECT_EQ(bytes, "kept");
}

TEST(PlatformLock, SecondHolderIsRefusedWithTheFirstOnesNameUntilItLetsGo) {
    TempDir dir;
    const auto path = dir / ".m.q47.lock";
    Platform::CLockFile first, second;
    std::string text;
    // The first TryTake gets tkTaken. A second holder then gets tkBusy together with the text the
    // first wrote into the lock file, so the refusal can say who holds it.
    ASSERT_EQ(first.TryTake(path, text), Platform::CLockFile::tkTaken) << text;
    ASSERT_TRUE(first.WriteText("4242\n"));
    EXPECT_EQ(first.Identity(), Platform::CLockFile::IdentityOf(path));
    EXPECT_FALSE(first.Identity().empty());

    EXPECT_EQ(second.TryTake(path, text), Platform::CLockFile::tkBusy);
    EXPECT_EQ(text, "4242\n");
    EXPECT_FALSE(second.IsHeld());

    // RemoveAndRelease deletes the lock file as well as letting go, so the second holder can take
    // it afresh.
    first.RemoveAndRelease();
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(second.TryTake(path, text), Platform::CLockFile::tkTaken) << text;

    // The program's own lock names this process when it refuses.
    CFileLock lock;
    // Acquire on m.q47 is refused while second still holds .m.q47.lock.
    const FileResult refused = lock.Acquire(dir / "m.q47");
    EXPECT_FALSE(refused.Ok);
    second.RemoveAndRelease();
    CFileLock holder;
    ASSERT_TRUE(holder.Acquire(dir / "m.q47").Ok);
    EXPECT_TRUE(CFileLock::HeldHere(dir / "m.q47"));
    // Once holder in this process has the lock, another CFileLock is refused with a message naming
    // this process id in parentheses.
    const FileResult named = lock.Acquire(dir / "m.q47");
    ASSERT_FALSE(named.Ok);
    EXPECT_NE(named.Message.find("(process " + std::to_string(Platform::ProcessId()) + ")"),
              std::string::npos)
        << named.Message;
}

TEST(PlatformStream, TcpCarriesBytesBothWaysAndTheEndIsSeen) {
    Platform::CListener listener;
    std::string error;
    // Port 0 lets the system choose a free port, which Port then reports.
    ASSERT_TRUE(listener.Listen("127.0.0.1", 0, error)) << error;
    ASSERT_NE(listener.Port(), 0);

    Platform::CByteStream client, server;
    ASSERT_TRUE(client.ConnectTcp("127.0.0.1", listener.Port(), 5000, error)) << error;
    // WaitForInput returns a bit mask: kListenerReady when a connection waits to be accepted,
    // kStreamReady when the given stream has bytes.
    ASSERT_EQ(Platform::WaitForInput(&listener, nullptr, 5000) & Platform::kListenerReady,
              Platform::kListenerReady);
    ASSERT_TRUE(listener.Accept(server));
    EXPECT_FALSE(listener.Accept(client)) << "no second connection waits";

    std::uint8_t buffer[64];
    // Read returns 0 when nothing has arrived, instead of waiting, and -1 only once the other end
    // has closed.
    EXPECT_EQ(server.Read(buffer, sizeof(buffer)), 0) << "nothing sent yet";
    // The bytes include 0 and 0xFF, so the stream must carry any byte value unchanged.
    const std::uint8_t hello[] = {'Q', 'M', 0, 0xFF};
    ASSERT_EQ(client.Write(hello, sizeof(hello)), 4);
    ASSERT_EQ(Platform::WaitForInput(&listener, &server, 5000), Platform::kStreamReady);
    ASSERT_EQ(server.Read(buffer, sizeof(buffer)), 4);
    EXPECT_EQ(std::string(buffer, buffer + 4), std::string(hello, hello + 4));

    ASSERT_EQ(server.WaitWritable(5000), 1);
    ASSERT_EQ(server.Write(hello, 2), 2);
    ASSERT_EQ(client.WaitReadable(5000), 1);
    EXPECT_EQ(client.Read(buffer, sizeof(buffer)), 2);
    // A timeout of 0 only polls, and 0 means nothing more is waiting.
    EXPECT_EQ(client.WaitReadable(0), 0);

    client.Close();
    ASSERT_EQ(server.WaitReadable(5000), 1);
    // After the client closes, the server becomes readable and Read reports the end as -1.
    EXPECT_EQ(server.Read(buffer, sizeof(buffer)), -1);
}

TEST(PlatformStream, NothingListeningIsRefusedWithAReason) {
    // The listener closes at the end of this block, freeing its port, so connecting to it must
    // fail with a reason.
    std::uint16_t port = 0;
    {
        Platform::CListener listener;
        std::string error;
        ASSERT_TRUE(listener.Listen("127.0.0.1", 0, error)) << error;
        port = listener.Port();
    }
    Platform::CByteStream client;
    std::string error;
    EXPECT_FALSE(client.ConnectTcp("127.0.0.1", port, 3000, error));
    EXPECT_FALSE(client.IsOpen());
    EXPECT_FALSE(error.empty());
    // A host name in the reserved .invalid domain cannot be resolved, and the error names the
    // host.
    EXPECT_FALSE(client.ConnectTcp("no-such-host.invalid", 4750, 3000, error));
    EXPECT_NE(error.find("no-such-host.invalid"), std::string::npos) << error;
}

TEST(PlatformProcess, ProgramFolderIdAndLocalTime) {
    const std::filesystem::path folder = Platform::ProgramFolder();
    ASSERT_FALSE(folder.empty());
    // ProgramFolder is the folder of the running test binary, whose name may or may not end in
    // .exe.
    EXPECT_TRUE(std::filesystem::exists(folder / "test_platform") ||
                std::filesystem::exists(folder / "test_platform.exe"))
        << folder;
    EXPECT_NE(Platform::ProcessId(), 0u);
    // ProcessMayRun is true for the id of this process.
    EXPECT_TRUE(Platform::ProcessMayRun(Platform::ProcessId()));

    std::tm local{};
    ASSERT_TRUE(Platform::LocalTime(std::time(nullptr), local));
    // LocalTime fills a std::tm, whose tm_year counts from 1900.
    EXPECT_GE(local.tm_year + 1900, 2020);
}
