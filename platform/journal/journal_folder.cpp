#include "journal_folder.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <ctime>
#include <unistd.h>

namespace {

constexpr char journalSuffix[] = ".journal";
constexpr char cloneSuffix[] = ".clone";
constexpr char copySuffix[] = ".base";
// What a writer makes a journal or a kept base under, when the file system
// cannot make one of no name, before renaming it into place: a compaction's
// new file, or a new journal; a compaction stages its file so either way.
constexpr const char *stagingSuffixes[] = {".journal.compacting", ".clone.compacting", ".base.compacting"};
// Such a file is locked a moment after it is made: one unlocked and older
// than this is what a crash left.
constexpr int64_t stagingLeftNs = int64_t(60) * 1000000000;
constexpr size_t idDigits = 32;

// "<tag>-<32 hex digits><suffix>"
bool Named(const std::string &name, const std::string &tag, const char *suffix)
{
    const size_t suffixBytes = std::strlen(suffix);
    if (name.size() != tag.size() + 1 + idDigits + suffixBytes) return false;
    if (name.compare(0, tag.size(), tag) != 0 || name[tag.size()] != '-') return false;
    if (name.compare(name.size() - suffixBytes, suffixBytes, suffix) != 0) return false;
    for (size_t i = tag.size() + 1; i < tag.size() + 1 + idDigits; ++i)
        if (!std::strchr("0123456789abcdef", name[i]) || !name[i]) return false;
    return true;
}

// The regular file of that name in the folder, links not followed, locked
// now; -1 when it is not one or another program holds it.
int OpenLocked(int folder, const std::string &name, struct stat &status)
{
    const int fd = openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return -1;
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

int64_t ChangedNs(const struct stat &status)
{
    return int64_t(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
}

int64_t NowNs()
{
    timespec now = {};
    clock_gettime(CLOCK_REALTIME, &now);
    return int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

void SyncFolderOf(const std::string &path)
{
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

// Unmaps and unlocks the journal.
void Release(FoundJournal &journal)
{
    if (journal.data) munmap(const_cast<char *>(journal.data), journal.bytes);
    if (journal.fd >= 0) close(journal.fd);
    journal.data = nullptr;
    journal.bytes = 0;
    journal.fd = -1;
}

}  // namespace

namespace {

std::string Stem(const std::string &journal)
{
    const size_t suffix = std::strlen(journalSuffix);
    const bool named = journal.size() >= suffix && journal.compare(journal.size() - suffix, suffix, journalSuffix) == 0;
    return named ? journal.substr(0, journal.size() - suffix) : journal;
}

}  // namespace

FoundJournal::FoundJournal(FoundJournal &&other) noexcept { *this = std::move(other); }

FoundJournal &FoundJournal::operator=(FoundJournal &&other) noexcept
{
    if (this == &other) return *this;
    Release(*this);
    path = std::move(other.path);
    tag = std::move(other.tag);
    fd = other.fd;
    changedNs = other.changedNs;
    data = other.data;
    bytes = other.bytes;
    other.fd = -1;
    other.data = nullptr;
    other.bytes = 0;
    return *this;
}

FoundJournal::~FoundJournal() { Release(*this); }

std::vector<FoundJournal> FindJournals(const std::string &folder, const std::string &tag)
{
    std::vector<FoundJournal> found;
    const int folderFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0) return found;
    // Closed however the finding ends, a bad_alloc too.
    const std::unique_ptr<DIR, int (*)(DIR *)> listing(fdopendir(folderFd), closedir);
    if (!listing) {
        close(folderFd);
        return found;
    }
    while (const dirent *entry = readdir(listing.get())) {
        const std::string name = entry->d_name;
        struct stat status;
        if (std::any_of(std::begin(stagingSuffixes), std::end(stagingSuffixes),
                        [&](const char *suffix) { return Named(name, tag, suffix); })) {
            // A compaction, a creation or a base's keeping cut short: the
            // journal beside it, if any, is whole.
            const int fd = OpenLocked(folderFd, name, status);
            if (fd >= 0 && NowNs() - ChangedNs(status) > stagingLeftNs) unlinkat(folderFd, name.c_str(), 0);
            if (fd >= 0) close(fd);
            continue;
        }
        if (Named(name, tag, cloneSuffix) || Named(name, tag, copySuffix)) {
            // A base whose journal a crash took before it.
            const std::string journal = name.substr(0, tag.size() + 1 + idDigits) + journalSuffix;
            if (faccessat(folderFd, journal.c_str(), F_OK, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT)
                unlinkat(folderFd, name.c_str(), 0);
            continue;
        }
        if (!Named(name, tag, journalSuffix)) continue;
        FoundJournal journal;
        journal.fd = OpenLocked(folderFd, name, status);
        if (journal.fd < 0) continue;
        journal.path = folder + "/" + name;
        journal.tag = tag;
        journal.changedNs = ChangedNs(status);
        if (status.st_size > 0) {
            void *mapped = mmap(nullptr, size_t(status.st_size), PROT_READ, MAP_PRIVATE, journal.fd, 0);
            if (mapped == MAP_FAILED) continue;
            journal.data = static_cast<const char *>(mapped);
            journal.bytes = size_t(status.st_size);
        }
        found.push_back(std::move(journal));
    }
    std::sort(found.begin(), found.end(),
              [](const FoundJournal &a, const FoundJournal &b) { return a.changedNs > b.changedNs; });
    return found;
}


std::string BaseCloneName(const std::string &journal) { return Stem(journal) + cloneSuffix; }
std::string BaseCopyName(const std::string &journal) { return Stem(journal) + copySuffix; }

void DeleteJournal(FoundJournal &&found)
{
    FoundJournal journal(std::move(found));
    if (journal.path.empty()) return;
    // The base first: none is ever left without its journal but by a crash.
    unlink(BaseCloneName(journal.path).c_str());
    unlink(BaseCopyName(journal.path).c_str());
    if (unlink(journal.path.c_str()) == 0) SyncFolderOf(journal.path);
}
