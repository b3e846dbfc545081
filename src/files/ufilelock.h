#pragma once

#include "base/uatomicfile.h"
#include "platform/ulockfile.h"

#include <filesystem>

namespace qm {

// The right to write one file, held by one writer at a time across processes: a run writing its
// measurement file, a window keeping its recovery copy. The lock is one every process sees (flock,
// or a byte-range lock on Windows) on ".NAME.lock" beside the file, which holds the process id of
// the writer, so a refusal can say who writes. The operating system drops it when the process ends, however
// it ends.
//
// Writes of a file are atomic renames, so the file itself changes its identity with every write;
// that is why the lock lives on a file of its own.
class CFileLock {
public:
    CFileLock() = default;
    ~CFileLock();
    CFileLock(const CFileLock&) = delete;
    CFileLock& operator=(const CFileLock&) = delete;

    // Takes the lock of file (its folder must exist). Fails at once, without waiting,
    // when another writer holds it: "o.q47 is being written by another program (process 4242)".
    FileResult Acquire(const std::filesystem::path& file);
    // Lets it go (also done by the destructor).
    void Release();
    bool IsHeld() const { return m_lock.IsHeld(); }

    // Whether this process holds the lock of file through some CFileLock.
    static bool HeldHere(const std::filesystem::path& file);

private:
    Platform::CLockFile m_lock;
    std::filesystem::path m_file;
};

// For a single write of file by someone who holds no lock of it: fails when another writer holds
// it; otherwise the lock is held until the returned object goes.
class CWriteGuard {
public:
    explicit CWriteGuard(const std::filesystem::path& file);
    const FileResult& Result() const { return m_result; }

private:
    CFileLock m_lock;
    FileResult m_result = FileResult::Success();
};

} // namespace qm
