// The journals a folder holds that no running program has open: what a
// crash, a kill or a power loss left behind. A journal's writer holds a lock
// (flock) on it for as long as it runs, which the system releases however
// the program ends; finding a journal takes that lock, so two programs
// starting together never both take the same one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// A journal found, locked until this is destroyed or handed on; its bytes
// mapped read-only.
struct FoundJournal {
    FoundJournal() = default;
    FoundJournal(FoundJournal &&other) noexcept;
    FoundJournal &operator=(FoundJournal &&other) noexcept;
    ~FoundJournal();

    std::string path;
    std::string tag;  // from its name, "<tag>-<id>.journal"
    int fd = -1;  // open and locked
    int64_t changedNs = 0;  // the file's modification time: when it was last written
    const char *data = nullptr;
    size_t bytes = 0;
};

// The journals of `folder` named "<tag>-*.journal" that are not locked,
// locked now, the most recently changed first. A missing folder holds none.
std::vector<FoundJournal> FindJournals(const std::string &folder, const std::string &tag);
// Beside the journal of a file, the file's text as it was loaded, kept from
// the first edit on, so that the edits can be made again whatever became of
// the file since: a clone of the file, its bytes as on disk
// ("<tag>-<id>.clone"), or a copy of the text as loaded ("<tag>-<id>.base").
// Each appears only whole, and goes with its journal. Named from the
// journal's name or path.
std::string BaseCloneName(const std::string &journal);
std::string BaseCopyName(const std::string &journal);

// Deletes a found journal, and what it keeps of its base: the user said No
// to it, or its text is kept elsewhere now.
void DeleteJournal(FoundJournal &&found);
