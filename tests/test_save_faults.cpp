// Saving over every kind of target while the system calls fail in every way
// the writer can meet: the file is always whole, old or new, nothing is left
// beside it, and the error says what happened.
#include "exceptions.h"
#include "disk.h"
#include "testmain.h"
#include "textfile.h"

#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Runs the save routine against sixteen kinds of target while chosen system calls misbehave, then
// checks content, mode, links and folder listing against a table of expected outcomes. Each test
// fills a Faults value, and a FaultScope copies it into the global `faults` and points
// `fileSystemCalls` at the faulty wrappers. Each wrapper reads `faults` on every call, runs any
// hooks, and then fails, shortens or passes the call to `realFileSystemCalls()`. The scope must
// end before the checks run, so that they use the real calls and see a fresh `faults`. Other tests
// use the open and write hooks to watch or interfere with the temporary and backup files.
const std::string oldContent = "old content, line one\r\nline two\r\n";
// Longer than oldContent, so a partial or mixed result cannot pass for either text. It is 59
// bytes; bytes 14 to 51 and the closing "third\r\n" are the pieces that StretchedText rebuilds.
const std::string newContent = "the new text, longer than the old one\r\nsecond line\r\nthird\r\n";

// The faults a test asks for; the replaced system calls obey them.
struct Faults {
    // Zero turns this off; otherwise it is compared with the 1-based writeCalls count, so 3 lets
    // two calls through.
    int writeFailsFrom = 0;  // this write call and every later one fail
    int writeErrno = EIO;
    size_t writeChunk = 0;  // at most this many bytes a call
    bool writeStalls = false;  // after the first call, writes make no progress
    bool fileFsyncFails = false;
    bool folderFsyncFails = false;
    bool folderOpenFails = false;
    bool renameFails = false;
    bool refuseNewFiles = false;  // the folder takes no new file
    bool noRandomSource = false;  // getrandom() fails, as on old kernels
    // Zero turns this off; otherwise a write fails only when fstat of its descriptor gives this
    // inode.
    ino_t failWritesTo = 0;  // only writes to this file fail...
    // Counted down only by writes that hit that inode, so 1 fails the first of them and 1000 in
    // practice fails every one.
    int failWritesToTimes = 0;  // ...this many times

    // Zero means copy_file_range is passed through, as far as its errno is concerned.
    int copyErrno = 0;  // copy_file_range fails so
    size_t copyChunk = 0;  // copy_file_range copies at most this many bytes a call
    bool copyNothing = false;  // copy_file_range copies none, as where the source seems to end
    int preadErrno = 0;  // pread fails so

    // Counts every write call, including failed ones, and is never reset within a scope.
    int writeCalls = 0;
    // Set only by a directory fsync that succeeded, so a hook can tell whether the folder was
    // synced before some later step.
    bool folderSynced = false;
    // Run first on every open, before any refusal, so hooks see even the opens that are then made
    // to fail.
    std::vector<std::function<void(const char *, int, mode_t)>> onOpen;
    // Called with the descriptor before any fault is applied, so it can stat the file at the
    // moment of each write.
    std::function<void(int)> onWrite;
};
// The one shared state of the wrappers; FaultScope sets it, and tests' hooks may read it while a
// save runs.
Faults faults;

// Creating opens are refused before directory opens are checked, so an open with both flags fails
// with EACCES.
int faultyOpen(const char *path, int flags, mode_t mode)
{
    for (auto &hook : faults.onOpen) hook(path, flags, mode);
    if (faults.refuseNewFiles && (flags & O_CREAT)) {
        errno = EACCES;
        return -1;
    }
    if (faults.folderOpenFails && (flags & O_DIRECTORY)) {
        errno = EMFILE;
        return -1;
    }
    return realFileSystemCalls().open(path, flags, mode);
}

// The inode fault is checked before the call-count fault and both come before any shortening. With
// column 2 (chunk 4, failing from 3), calls 1 and 2 each write 4 bytes and call 3 fails with
// ENOSPC.
ssize_t faultyWrite(int fd, const void *data, size_t size)
{
    if (faults.onWrite) faults.onWrite(fd);
    ++faults.writeCalls;
    if (faults.failWritesTo) {
        struct stat st;
        // The post-decrement runs only when the inode matches, so writes to other files never use
        // up the count.
        if (::fstat(fd, &st) == 0 && st.st_ino == faults.failWritesTo && faults.failWritesToTimes-- > 0) {
            errno = EIO;
            return -1;
        }
    }
    if (faults.writeFailsFrom && faults.writeCalls >= faults.writeFailsFrom) {
        errno = faults.writeErrno;
        return -1;
    }
    // Returns 0 with no errno, so a writer that loops on short writes makes no progress after the
    // first call.
    if (faults.writeStalls && faults.writeCalls > 1) return 0;
    if (faults.writeChunk) size = std::min(size, faults.writeChunk);
    return realFileSystemCalls().write(fd, data, size);
}

// A descriptor is treated as a folder only if fstat works and shows a directory; otherwise the
// file flag governs.
int faultyFsync(int fd)
{
    struct stat st;
    const bool folder = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
    if (folder ? faults.folderFsyncFails : faults.fileFsyncFails) {
        errno = EIO;
        return -1;
    }
    const int result = realFileSystemCalls().fsync(fd);
    if (folder && result == 0) faults.folderSynced = true;
    return result;
}

ssize_t faultyGetrandom(void *buffer, size_t size, unsigned flags)
{
    if (faults.noRandomSource) {
        errno = ENOSYS;
        return -1;
    }
    return realFileSystemCalls().getrandom(buffer, size, flags);
}

int faultyRename(const char *from, const char *to)
{
    if (faults.renameFails) {
        errno = EIO;
        return -1;
    }
    return realFileSystemCalls().rename(from, to);
}

// The errno fault wins over copyNothing, which wins over the chunk limit.
ssize_t faultyCopyFileRange(int in, off64_t *inOffset, int out, off64_t *outOffset, size_t size, unsigned flags)
{
    if (faults.copyErrno) {
        errno = faults.copyErrno;
        return -1;
    }
    if (faults.copyNothing) return 0;
    if (faults.copyChunk) size = std::min(size, faults.copyChunk);
    return realFileSystemCalls().copy_file_range(in, inOffset, out, outOffset, size, flags);
}

ssize_t faultyPread(int fd, void *data, size_t size, off_t offset)
{
    if (faults.preadErrno) {
        errno = faults.preadErrno;
        return -1;
    }
    return realFileSystemCalls().pread(fd, data, size, offset);
}

// The new content as a text read from another file keeps it: a piece, a
// stretch of the file's bytes as they are, and a stretch whose bytes' text
// is wanted (its LF made CR LF).
class StretchedText : public TextChunks {
public:
    // The source file pads the copied bytes with 3 bytes on each side, so the stretches start past
    // offset 0 and must stop at their own length.
    StretchedText()
    {
        QVERIFY(source_.isValid());
        const std::string path = source_.filePath("source.txt").toStdString();
        writeBytes(path, "xxx" + newContent.substr(head, copied) + "third\n" + "yyy");
        // Kept open for the object's life and closed by the destructor; every FileStretch handed
        // out refers to it.
        fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        QVERIFY(fd_ >= 0);
        // Checks that the 14 + 38 bytes copied raw leave exactly the 7 bytes the text stretch must
        // produce.
        QCOMPARE(newContent.substr(head + copied), std::string("third\r\n"));
    }
    ~StretchedText() override { ::close(fd_); }
    size_t Size() const override { return newContent.size(); }
    // The writer must use ForEachPart; a flat read fails the test.
    void ForEach(const std::function<bool(const char *, size_t)> &) const override { QFAIL("read as pieces only"); }
    // Hands out 14 bytes from memory, then 38 raw bytes from offset 3, then "third\n" at offset 41
    // as text. The && chain stops as soon as a callback returns false.
    void ForEachPart(const std::function<bool(const char *, size_t)> &visit,
                     const std::function<bool(const FileStretch &)> &copy) const override
    {
        // Offset 3 + 38 = 41 and length 6 ("third\n"); take is 7 because its LF becomes CR LF.
        FileStretch asText{fd_, 3 + copied, 6};
        asText.asText = true;
        asText.take = 7;
        (void)(visit(newContent.data(), head) && copy({fd_, 3, copied}) && copy(asText));
    }

private:
    // 14 + 38 = 52 bytes, and the remaining 7 make up newContent's 59.
    static constexpr size_t head = 14, copied = 38;
    QTemporaryDir source_;
    int fd_ = -1;
};

// Puts the faulty calls in place for the life of the object.
struct FaultScope {
    // Replaces open, write, fsync, rename, getrandom, copy_file_range and pread; close stays real.
    explicit FaultScope(const Faults &wanted)
    {
        faults = wanted;
        fileSystemCalls = {faultyOpen, faultyWrite, faultyFsync, faultyRename, realFileSystemCalls().close};
        fileSystemCalls.getrandom = faultyGetrandom;
        fileSystemCalls.copy_file_range = faultyCopyFileRange;
        fileSystemCalls.pread = faultyPread;
    }
    // Resetting `faults` also drops the hook closures, which capture a test's locals by reference.
    ~FaultScope()
    {
        fileSystemCalls = realFileSystemCalls();
        faults = Faults();
    }
};

// The set's sorted order makes two joined listings equal exactly when they hold the same names; an
// empty set gives an empty string.
std::string joined(const std::set<std::string> &names)
{
    std::string out;
    for (auto &n : names) out += (out.empty() ? "" : ", ") + n;
    return out;
}

// Uses lstat, so a dangling symlink counts as existing.
bool exists(const std::string &path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// Follows links and keeps the special bits as well as rwx; a missing path gives 0.
mode_t modeOf(const std::string &path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Names in /dev that a save must never have made beside a device.
std::set<std::string> strayDeviceSiblings()
{
    std::set<std::string> strays;
    for (auto &n : listing("/dev"))
        if (n.rfind(".null.", 0) == 0 || n.rfind(".full.", 0) == 0) strays.insert(n);
    return strays;
}

enum class Target {
    Missing,
    Empty,
    NonEmpty,
    Directory,
    DevNull,
    DevFull,
    Symlink,
    DanglingSymlink,
    SymlinkChain,
    HardLinked,
    Mode0755,
    Mode0600,
    ReadOnly,
    MissingFolder,
    NoNewFileWritable,
    NoNewFileMissing
};

struct FaultColumn {
    const char *name;
    Faults faults;
};

// The injected faults, in the order of the outcome letters below.
std::vector<FaultColumn> faultColumns()
{
    // The index of each column is the position of its letter in TargetRow::outcomes; replace_data
    // checks that the counts agree.
    std::vector<FaultColumn> columns(9);
    columns[0].name = "no fault";
    columns[1].name = "first write fails";
    columns[1].faults.writeFailsFrom = 1;
    columns[2].name = "later write fails";
    columns[2].faults.writeFailsFrom = 3;
    columns[2].faults.writeChunk = 4;
    columns[2].faults.writeErrno = ENOSPC;
    columns[3].name = "short write";
    // The first call writes 5 bytes and every later call returns 0.
    columns[3].faults.writeChunk = 5;
    columns[3].faults.writeStalls = true;
    columns[4].name = "partial writes";
    // Every call writes at most 3 bytes; no call fails, so all of the data reaches the file.
    columns[4].faults.writeChunk = 3;
    columns[5].name = "file fsync fails";
    columns[5].faults.fileFsyncFails = true;
    columns[6].name = "folder fsync fails";
    columns[6].faults.folderFsyncFails = true;
    columns[7].name = "folder cannot be opened";
    columns[7].faults.folderOpenFails = true;
    columns[8].name = "rename fails";
    columns[8].faults.renameFails = true;
    return columns;
}

// What a save must end in, one letter per fault column:
//   S  saved: the new content;
//   W  failed with exactly "Stream write error", the old content;
//   F  failed naming the file and the reason, the old content;
//   N  failed after the new content took the file's place, naming the file
//      and the reason: the change may not survive a crash;
//   C  refused with "Cannot create file", the old content;
//   I  written in place without a backup: the old content and "Stream write
//      error", or a message naming the file that says it may be incomplete.
struct TargetRow {
    const char *name;
    Target target;
    // Nine letters, one per column of faultColumns(), drawn from the key above.
    const char *outcomes;
    // Null means the refusal text is the EIO message, as for a plain file when rename fails.
    const char *refusal;  // the reason of a refused save
};

// For instance, "hard-linked" expects F when folder fsync or folder open fails and S when rename
// fails, while a missing file expects N, N and C.
const TargetRow targetRows[] = {
    {"missing", Target::Missing, "SWWWSFNNC", nullptr},
    {"empty", Target::Empty, "SWWWSFNNC", nullptr},
    {"non-empty", Target::NonEmpty, "SWWWSFNNC", nullptr},
    {"directory", Target::Directory, "CCCCCCCCC", "Is a directory"},
    {"/dev/null", Target::DevNull, "SWWWSFSSS", nullptr},
    {"/dev/full", Target::DevFull, "WWWWWWWWW", nullptr},
    {"symlink", Target::Symlink, "SWWWSFNNC", nullptr},
    {"dangling symlink", Target::DanglingSymlink, "SWWWSFNNC", nullptr},
    {"symlink chain", Target::SymlinkChain, "SWWWSFNNC", nullptr},
    {"hard-linked", Target::HardLinked, "SWWWSFFFS", nullptr},
    {"mode 0755", Target::Mode0755, "SWWWSFNNC", nullptr},
    {"mode 0600", Target::Mode0600, "SWWWSFNNC", nullptr},
    {"read-only file", Target::ReadOnly, "CCCCCCCCC", "Permission denied"},
    {"under a missing folder", Target::MissingFolder, "CCCCCCCCC", "No such file or directory"},
    {"no new file in folder, file writable", Target::NoNewFileWritable, "SIIISISSS", nullptr},
    {"no new file in folder, file missing", Target::NoNewFileMissing, "CCCCCCCCC", "Permission denied"},
};

}  // namespace

// Lets Target be a QTest data column.
Q_DECLARE_METATYPE(Target)

class TestSaveFaults : public QObject {
    Q_OBJECT

private slots:
    // Fixes the umask, so the modes of files the tests create do not depend on the environment.
    void initTestCase() { ::umask(022); }

    // Adds one row per mode of text, target and column: 2 × 16 × 9 = 288 rows.
    void replace_data()
    {
        QTest::addColumn<Target>("target");
        QTest::addColumn<int>("column");
        QTest::addColumn<char>("outcome");
        QTest::addColumn<QString>("refusal");
        QTest::addColumn<bool>("stretched");
        const auto columns = faultColumns();
        for (bool stretched : {false, true})
            for (const TargetRow &row : targetRows) {
                QCOMPARE(std::strlen(row.outcomes), columns.size());
                for (size_t c = 0; c < columns.size(); ++c)
                    QTest::addRow("%s, %s%s", row.name, columns[c].name, stretched ? ", stretches of a file" : "")
                        << row.target << int(c) << row.outcomes[c] << QString(row.refusal ? row.refusal : "")
                        << stretched;
            }
    }

    // Builds the target, takes a snapshot of content, links and listing, saves under the column's
    // faults, and then checks the error and every visible effect against the outcome letter.
    void replace()
    {
        QFETCH(Target, target);
        QFETCH(int, column);
        QFETCH(char, outcome);
        QFETCH(QString, refusal);
        QFETCH(bool, stretched);

        // Built for every row, since its constructor makes its source file outside `dir`; it is
        // used only when `stretched` is set.
        const StretchedText stretchedText;
        QTemporaryDir dir;
        const std::string folder = dir.path().toStdString();
        std::string name = folder + "/file.txt";
        // For symlink targets this is the final file, which is where the content is checked.
        std::string real = name;  // the file that holds the content
        std::string hardLink;  // its second name
        bool hadFile = true, device = false;
        mode_t oldMode = 0644;
        // A copy, so a row can add refuseNewFiles without changing the column.
        Faults wanted = faultColumns()[size_t(column)].faults;

        switch (target) {
        case Target::Missing: hadFile = false; break;
        case Target::Empty: writeBytes(name, ""); break;
        case Target::NonEmpty: writeBytes(name, oldContent); break;
        case Target::Directory: QVERIFY(::mkdir(name.c_str(), 0755) == 0); break;
        case Target::DevNull:
            name = real = "/dev/null";
            device = true;
            break;
        case Target::DevFull:
            name = real = "/dev/full";
            device = true;
            break;
        case Target::Symlink:
            real = folder + "/target.txt";
            writeBytes(real, oldContent);
            // The link's text is relative; the chain below mixes an absolute middle link with a
            // relative first one.
            QVERIFY(::symlink("target.txt", name.c_str()) == 0);
            break;
        case Target::DanglingSymlink:
            real = folder + "/target.txt";
            hadFile = false;
            // No target.txt exists, so a save that succeeds must create it through the link, and
            // the listing check expects that name.
            QVERIFY(::symlink("target.txt", name.c_str()) == 0);
            break;
        case Target::SymlinkChain:
            real = folder + "/target.txt";
            writeBytes(real, oldContent);
            QVERIFY(::symlink((folder + "/target.txt").c_str(), (folder + "/middle.txt").c_str()) == 0);
            QVERIFY(::symlink("middle.txt", name.c_str()) == 0);
            break;
        case Target::HardLinked:
            writeBytes(name, oldContent);
            hardLink = folder + "/other-name.txt";
            QVERIFY(::link(name.c_str(), hardLink.c_str()) == 0);
            break;
        case Target::Mode0755: writeBytes(name, oldContent, oldMode = 0755); break;
        case Target::Mode0600: writeBytes(name, oldContent, oldMode = 0600); break;
        case Target::ReadOnly: writeBytes(name, oldContent, oldMode = 0444); break;
        case Target::MissingFolder:
            // The folder does not exist, so the expected listing must not gain this name even
            // though hadFile is false.
            name = real = folder + "/missing/file.txt";
            hadFile = false;
            break;
        case Target::NoNewFileWritable:
            writeBytes(name, oldContent);
            wanted.refuseNewFiles = true;
            break;
        case Target::NoNewFileMissing:
            hadFile = false;
            wanted.refuseNewFiles = true;
            break;
        }
        // Empty where no regular file holds content before the save: none there, a device or a
        // folder.
        const std::string before = hadFile && !device && target != Target::Directory ? readBytes(real) : "";
        struct stat nodeBefore = {};
        // The node's device number and inode are kept so the checks can tell the device was not
        // replaced.
        if (device) QVERIFY(::stat(name.c_str(), &nodeBefore) == 0);
        const std::set<std::string> listed = listing(folder);
        std::set<std::string> links;
        // Records each symlink in the folder so its text can be compared after the save.
        for (auto &n : listed) {
            struct stat st;
            if (::lstat((folder + "/" + n).c_str(), &st) == 0 && S_ISLNK(st.st_mode)) links.insert(n);
        }
        std::map<std::string, std::string> linkTargets;
        for (auto &n : links) {
            char buffer[4096];
            ssize_t len = ::readlink((folder + "/" + n).c_str(), buffer, sizeof buffer);
            // readlink does not add a terminator, and a failure (-1) gives an empty text.
            linkTargets[n] = std::string(buffer, size_t(std::max<ssize_t>(len, 0)));
        }

        std::string raised;
        bool failed = false, writeError = false, createError = false, notDurable = false;
        {
            // The scope closes before any check, so checks use the real calls.
            FaultScope scope(wanted);
            try {
                if (stretched) WriteTextFile(name, stretchedText);
                else WriteTextFile(name, newContent.data(), newContent.size());
            } catch (const Exception &e) {
                failed = true;
                raised = e.what();
                writeError = dynamic_cast<const EWriteError *>(&e) != nullptr;
                createError = dynamic_cast<const EFCreateError *>(&e) != nullptr;
                // Only a failure after the new content took the file's place is expected to report
                // NotDurable.
                notDurable = e.Kind() == ErrorKind::NotDurable;
            }
        }

        const std::string quoted = "\"" + name + "\"";
        // Every column fault uses EIO except ENOSPC (column 2, expected W) and EMFILE (column 7,
        // checked separately).
        const std::string reason = SysErrorMessage(EIO);
        const bool leavesNew = outcome == 'S' || outcome == 'N';
        // A mismatch prints the raised message, which is empty when nothing was raised.
        QVERIFY2(failed == (outcome != 'S'), raised.c_str());
        if (failed) QVERIFY2(outcome == 'C' ? createError : writeError, "raised as the wrong class");
        // Only a file that holds the new text fails as not durable.
        if (failed) QVERIFY2(notDurable == (outcome == 'N'), raised.c_str());
        switch (outcome) {
        case 'W': QCOMPARE(raised, std::string("Stream write error")); break;
        case 'F':
        case 'N':
            QVERIFY2(raised.rfind("Stream write error", 0) == 0, raised.c_str());
            QVERIFY2(raised.find(quoted) != std::string::npos, raised.c_str());
            // Column 7 fails with EMFILE, so its message must carry that reason rather than EIO's.
            QVERIFY2(raised.find(column == 7 ? SysErrorMessage(EMFILE) : reason) != std::string::npos, raised.c_str());
            break;
        case 'C':
            QCOMPARE(raised,
                     "Cannot create file " + quoted + ". " + (refusal.isEmpty() ? reason : refusal.toStdString()));
            break;
        case 'I':
            // Either form is accepted; only the longer one must name the file and its doubt.
            if (raised != "Stream write error") {
                QVERIFY2(raised.find(quoted) != std::string::npos, raised.c_str());
                QVERIFY2(raised.find("may be incomplete") != std::string::npos, raised.c_str());
            }
            break;
        }

        // The name must still be the same character device, same inode and device number, with
        // nothing left in /dev.
        if (device) {
            struct stat nodeAfter;
            QVERIFY(::stat(name.c_str(), &nodeAfter) == 0);
            QVERIFY(S_ISCHR(nodeAfter.st_mode));
            QCOMPARE(nodeAfter.st_rdev, nodeBefore.st_rdev);
            QCOMPARE(nodeAfter.st_ino, nodeBefore.st_ino);
            QVERIFY2(strayDeviceSiblings().empty(), joined(strayDeviceSiblings()).c_str());
        } else if (target == Target::Directory) {
            struct stat st;
            QVERIFY(::stat(name.c_str(), &st) == 0 && S_ISDIR(st.st_mode));
        } else if (leavesNew) {
            QCOMPARE(readBytes(real), newContent);
            QCOMPARE(modeOf(real), oldMode);
        } else if (outcome != 'I' || raised == "Stream write error") {
            if (hadFile) {
                QCOMPARE(readBytes(real), before);
                QCOMPARE(modeOf(real), oldMode);
            } else {
                QVERIFY(!exists(real));
            }
        }
        // Both names must still share one inode with two links and read the same, so the file was
        // written in place, not replaced.
        if (!hardLink.empty()) {
            struct stat a, b;
            QVERIFY(::stat(name.c_str(), &a) == 0 && ::stat(hardLink.c_str(), &b) == 0);
            QCOMPARE(a.st_ino, b.st_ino);
            QCOMPARE(a.st_nlink, nlink_t(2));
            QCOMPARE(readBytes(hardLink), readBytes(name));
        }
        // Each symlink must still hold its old text; the save goes through links and does not
        // remove or replace them.
        for (auto &link : linkTargets) {
            char buffer[4096];
            ssize_t len = ::readlink((folder + "/" + link.first).c_str(), buffer, sizeof buffer);
            QVERIFY2(len >= 0, link.first.c_str());
            QCOMPARE(std::string(buffer, size_t(len)), link.second);
        }

        // The folder holds what it held, and the new file if the save made one.
        std::set<std::string> expected = listed;
        // A new name appears only when the save left new content where no file was, for example
        // target.txt behind a dangling link.
        if (leavesNew && !hadFile && !device && target != Target::MissingFolder)
            expected.insert(real.substr(folder.size() + 1));
        QCOMPARE(joined(listing(folder)), joined(expected));
    }

    // Five targets × nine copy faults gives 45 rows; only the two faults that break pread expect
    // the save to fail.
    void copyFaults_data()
    {
        QTest::addColumn<Target>("target");
        QTest::addColumn<int>("fault");
        QTest::addColumn<bool>("saves");
        const struct {
            const char *name;
            Target target;
        } targets[] = {{"new file", Target::Missing},
                       {"non-empty", Target::NonEmpty},
                       {"hard-linked", Target::HardLinked},
                       {"no new file in folder", Target::NoNewFileWritable},
                       {"/dev/null", Target::DevNull}};
        const struct {
            const char *name;
            bool saves;
        } copyFaults[] = {{"no fault", true},
                          {"copy_file_range across file systems", true},
                          {"copy_file_range refused", true},
                          {"no copy_file_range", true},
                          {"copy_file_range fails", true},
                          {"short copies", true},
                          {"copy_file_range copies nothing", true},
                          {"pread fails", false},
                          {"neither copies", false}};
        for (const auto &target : targets)
            for (int fault = 0; fault < int(std::size(copyFaults)); ++fault)
                QTest::addRow("%s, %s", target.name, copyFaults[fault].name)
                    << target.target << fault << copyFaults[fault].saves;
    }

    // Stretches of the text's file go to the file whatever way of copying
    // them the system has; one that cannot be read fails the save, named as
    // such, and the old content stays.
    void copyFaults()
    {
        QFETCH(Target, target);
        QFETCH(int, fault);
        QFETCH(bool, saves);
        Faults wanted;
        // Faults 0 to 4 index this table; fault 0 has errno 0 and so is no fault.
        const int copyErrnos[] = {0, EXDEV, EINVAL, ENOSYS, EIO};
        if (fault < 5) wanted.copyErrno = copyErrnos[fault];
        wanted.copyChunk = fault == 5 ? 7 : 0;
        wanted.copyNothing = fault == 6;
        // Fault 7 leaves copy_file_range working and breaks only pread, yet its row expects the
        // save to fail.
        wanted.preadErrno = fault >= 7 ? EIO : 0;
        // Fault 8 also makes copy_file_range fail, so neither way of copying works.
        if (fault == 8) wanted.copyErrno = EXDEV;

        const StretchedText text;
        QTemporaryDir dir;
        const std::string folder = dir.path().toStdString();
        std::string name = folder + "/file.txt";
        if (target == Target::DevNull) name = "/dev/null";
        if (target != Target::Missing && target != Target::DevNull) writeBytes(name, oldContent);
        // A second name, so the save meets a hard-linked target.
        if (target == Target::HardLinked) QVERIFY(::link(name.c_str(), (folder + "/other.txt").c_str()) == 0);
        wanted.refuseNewFiles = target == Target::NoNewFileWritable;
        const std::set<std::string> before = listing(folder);
        std::string raised;
        {
            FaultScope scope(wanted);
            try {
                WriteTextFile(name, text);
            } catch (const EWriteError &e) {
                raised = e.what();
            }
        }
        if (saves) {
            QCOMPARE(raised, std::string());
            if (target != Target::DevNull) QCOMPARE(readBytes(name), newContent);
        } else {
            // The whole message is fixed: the write error, the quoted name and the read reason.
            QCOMPARE(raised, "Stream write error. The text for \"" + name +
                                 "\" could not be read from its file: " + SysErrorMessage(EIO));
            if (target == Target::Missing) QVERIFY(!exists(name));
            else if (target != Target::DevNull) QCOMPARE(readBytes(name), oldContent);
        }
        std::set<std::string> expected = before;
        if (saves && target == Target::Missing) expected.insert("file.txt");
        QCOMPARE(joined(listing(folder)), joined(expected));
    }

    // The temporary file: in the target's folder, a dot name with an
    // unpredictable part, created exclusively without following a link,
    // readable by its owner only until it takes the old file's mode.
    void temporaryFile()
    {
        // Saves 20 times over one file and checks each save's single creating open.
        QTemporaryDir dir;
        const std::string folder = dir.path().toStdString(), name = folder + "/notes.txt";
        // Mode 0664 differs from the 0600 the temporary file is created with, so the check after
        // each save shows the old mode was carried over.
        writeBytes(name, oldContent, 0664);
        struct Created {
            std::string path;
            int flags;
            mode_t mode;
        };
        std::vector<Created> created;
        std::vector<mode_t> modesWhileWritten;
        Faults wanted;
        // Records only creating opens, so opens of the folder or the old file do not count.
        wanted.onOpen.push_back([&](const char *path, int flags, mode_t mode) {
            if (flags & O_CREAT) created.push_back({path, flags, mode});
        });
        // Takes the mode of whatever file is written at each write call, to check it never allows
        // group or other access.
        wanted.onWrite = [&](int fd) {
            struct stat st;
            if (::fstat(fd, &st) == 0) modesWhileWritten.push_back(st.st_mode & 07777);
        };
        std::set<std::string> names;
        for (int save = 0; save < 20; ++save) {
            created.clear();
            modesWhileWritten.clear();
            {
                FaultScope scope(wanted);
                WriteTextFile(name, newContent.data(), newContent.size());
            }
            QCOMPARE(created.size(), size_t(1));
            const Created &c = created.front();
            QCOMPARE(c.path.substr(0, folder.size() + 1), folder + "/");
            const std::string base = c.path.substr(folder.size() + 1);
            // A dot, the target's name, a dot, 8 letters or digits, then ".tmp".
            QVERIFY2(std::regex_match(base, std::regex(R"(\.notes\.txt\.[A-Za-z0-9]{8}\.tmp)")), base.c_str());
            // Masked, so extra flags such as O_CLOEXEC neither pass nor fail the check.
            QCOMPARE(c.flags & (O_CREAT | O_EXCL | O_NOFOLLOW | O_WRONLY), O_CREAT | O_EXCL | O_NOFOLLOW | O_WRONLY);
            QCOMPARE(c.mode, mode_t(0600));
            QVERIFY(!modesWhileWritten.empty());
            for (mode_t m : modesWhileWritten) QCOMPARE(m & 0077, mode_t(0));
            QCOMPARE(modeOf(name), mode_t(0664));
            names.insert(base);
        }
        // All 20 names differ, so none repeated from an earlier save.
        QCOMPARE(names.size(), size_t(20));
        QCOMPARE(joined(listing(folder)), std::string("notes.txt"));
    }

    void everyLegalNameSaves_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<bool>("multibyte");  // of two-byte characters
        // The temporary name adds 14 bytes, a leading dot plus ".XXXXXXXX.tmp", so 241 is the
        // longest name whose temporary name fits in 255 bytes (the usual NAME_MAX) and 242 the
        // first whose does not.
        for (int length : {1, 200, 241, 242, 250, 254, 255}) {
            QTest::addRow("%d bytes", length) << length << false;
            QTest::addRow("%d bytes of two-byte characters", length) << length << true;
        }
    }

    // Names up to the longest a folder takes save, also where the temporary
    // file's name needs room for its random part; nothing stays beside them.
    void everyLegalNameSaves()
    {
        QFETCH(int, length);
        QFETCH(bool, multibyte);
        QTemporaryDir dir;
        const std::string folder = dir.path().toStdString();
        std::string base;
        while (int(base.size()) + (multibyte ? 2 : 1) <= length) base += multibyte ? "\xC3\xA9" : "n";
        if (int(base.size()) < length) base += "x";
        const std::string name = folder + "/" + base;
        std::set<std::string> expected = {base};
        // The first pass saves a plain file; the second runs after a hard link was made, so it
        // saves in place.
        for (bool hardLinked : {false, true}) {
            std::string raised;
            try {
                WriteTextFile(name, newContent.data(), newContent.size());
            } catch (const Exception &e) {
                raised = e.what();
            }
            QVERIFY2(raised.empty(), raised.c_str());
            QCOMPARE(readBytes(name), newContent);
            QCOMPARE(joined(listing(folder)), joined(expected));
            // The second time in place, behind a backup.
            if (!hardLinked) QVERIFY(::link(name.c_str(), (folder + "/l").c_str()) == 0);
            // Inserting again on the second pass changes nothing, since a set holds each name
            // once.
            expected.insert("l");
        }
    }

    // Without the system's random source the temporary names still differ
    // from one run of the program to the next.
    void temporaryNamesWithoutRandomSource()
    {
        QTemporaryDir dir;
        const std::string name = dir.path().toStdString() + "/notes.txt";
        writeBytes(name, oldContent);
        std::set<std::string> names;
        // Each save runs in its own forked child, so two names that match would mean the same name
        // was made in two runs.
        for (int run = 0; run < 2; ++run) {
            int found[2];
            QCOMPARE(::pipe(found), 0);
            pid_t child = ::fork();
            // The child reports through the pipe and leaves by _exit, so QTest's state in the
            // copied process never runs its teardown; a throw exits with 1.
            if (child == 0) {
                Faults wanted;
                wanted.noRandomSource = true;
                std::string created;
                wanted.onOpen.push_back([&](const char *path, int flags, mode_t) {
                    if (flags & O_CREAT) created = path;
                });
                FaultScope scope(wanted);
                try {
                    WriteTextFile(name, newContent.data(), newContent.size());
                } catch (...) {
                    ::_exit(1);
                }
                (void)!::write(found[1], created.data(), created.size());
                ::_exit(0);
            }
            ::close(found[1]);
            // A single read suffices as the child writes one short path and then exits, closing
            // its end.
            char buffer[4096];
            const ssize_t n = ::read(found[0], buffer, sizeof buffer);
            ::close(found[0]);
            int status = 0;
            QCOMPARE(::waitpid(child, &status, 0), child);
            // A nonzero status means the save threw in the child.
            QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);
            QVERIFY(n > 0);
            names.insert(std::string(buffer, size_t(n)));
        }
        QCOMPARE(names.size(), size_t(2));
        QCOMPARE(readBytes(name), newContent);
    }

    // Something that takes the temporary file's name first, a file or a link
    // to another file, is left alone: the save takes another name.
    void temporaryNameTakenFirst()
    {
        QTemporaryDir dir;
        const std::string folder = dir.path().toStdString(), name = folder + "/notes.txt";
        const std::string victim = folder + "/victim.txt";
        writeBytes(name, oldContent);
        writeBytes(victim, "victim");
        std::vector<std::string> planted;
        Faults wanted;
        // Hooks run before the real open, so the first two creating opens find their path already
        // taken: first by a regular file, then by a symlink to the victim.
        wanted.onOpen.push_back([&](const char *path, int flags, mode_t) {
            if (!(flags & O_CREAT) || planted.size() >= 2) return;
            planted.push_back(path);
            if (planted.size() == 1) writeBytes(path, "planted");
            else QVERIFY(::symlink(victim.c_str(), path) == 0);
        });
        {
            FaultScope scope(wanted);
            WriteTextFile(name, newContent.data(), newContent.size());
        }
        QCOMPARE(planted.size(), size_t(2));
        QCOMPARE(readBytes(name), newContent);
        // The planted file keeps its text, and the victim behind the planted link is not written
        // through.
        QCOMPARE(readBytes(planted[0]), std::string("planted"));
        QCOMPARE(readBytes(victim), std::string("victim"));
        struct stat st;
        QVERIFY(::lstat(planted[1].c_str(), &st) == 0 && S_ISLNK(st.st_mode));
        ::unlink(planted[0].c_str());
        ::unlink(planted[1].c_str());
        // After the two plants are removed, only the original two files may remain.
        QCOMPARE(joined(listing(folder)), std::string("notes.txt, victim.txt"));
    }

    // While a hard-linked file is overwritten its old content is kept, whole
    // and durable, beside it; a successful save removes that copy.
    void backupDuringOverwrite()
    {
        QTemporaryDir dir;
        const std::string folder = dir.path().toStdString(), name = folder + "/notes.txt";
        writeBytes(name, oldContent);
        // The second name means the save has to overwrite this inode in place.
        QVERIFY(::link(name.c_str(), (folder + "/other.txt").c_str()) == 0);
        struct stat target;
        QVERIFY(::stat(name.c_str(), &target) == 0);
        std::vector<std::string> backups;
        bool syncedBeforeOverwrite = false;
        Faults wanted;
        // At the first write to the target's inode, records the other names in the folder and
        // whether a folder fsync had already succeeded; once a name is found, later writes are
        // ignored.
        wanted.onWrite = [&](int fd) {
            struct stat st;
            if (::fstat(fd, &st) != 0 || st.st_ino != target.st_ino || !backups.empty()) return;
            syncedBeforeOverwrite = faults.folderSynced;
            for (auto &n : listing(folder))
                if (n != "notes.txt" && n != "other.txt") backups.push_back(n);
        };
        {
            FaultScope scope(wanted);
            WriteTextFile(name, newContent.data(), newContent.size());
        }
        // Exactly one extra file existed during the overwrite.
        QCOMPARE(backups.size(), size_t(1));
        QVERIFY2(std::regex_match(backups[0], std::regex(R"(\.notes\.txt\.[A-Za-z0-9]{8}\.bak)")), backups[0].c_str());
        QVERIFY(syncedBeforeOverwrite);
        QCOMPARE(readBytes(name), newContent);
        // Once the save succeeds, the backup is gone.
        QCOMPARE(joined(listing(folder)), std::string("notes.txt, other.txt"));
    }

    void inPlaceFailure_data()
    {
        QTest::addColumn<bool>("noNewFile");
        // 1 fails only the overwrite, so putting the old content back can work; 1000 fails every
        // write to the file, including the putting back.
        QTest::addColumn<int>("failingWrites");  // to the file itself
        QTest::addColumn<bool>("restored");
        QTest::newRow("hard-linked, put back") << false << 1 << true;
        QTest::newRow("hard-linked, cannot be put back") << false << 1000 << false;
        QTest::newRow("no new file in folder, put back") << true << 1 << true;
        QTest::newRow("no new file in folder, cannot be put back") << true << 1000 << false;
    }

    // An overwrite that fails puts the old content back, and the stamp kept
    // of the file follows that write of its own: the next save keeps no copy
    // as if another program had changed the file. When even that fails the
    // error says the file may be incomplete and where its old content is, if
    // the folder took a backup.
    void inPlaceFailure()
    {
        QFETCH(bool, noNewFile);
        QFETCH(int, failingWrites);
        QFETCH(bool, restored);
        QTemporaryDir dir;
        const std::string folder = dir.path().toStdString(), name = folder + "/notes.txt";
        writeBytes(name, oldContent);
        if (!noNewFile) QVERIFY(::link(name.c_str(), (folder + "/other.txt").c_str()) == 0);
        // Written long ago, so that putting it back shows in its time.
        const timespec longAgo[2] = {{1000000000, 0}, {1000000000, 0}};
        QVERIFY(::utimensat(AT_FDCWD, name.c_str(), longAgo, 0) == 0);
        const std::set<std::string> before = listing(folder);
        struct stat target;
        QVERIFY(::stat(name.c_str(), &target) == 0);
        // Passed to the save by pointer; after a failure that was put back, it must equal the
        // file's present stamp.
        FileStamp seen = StampOf(name);
        Faults wanted;
        wanted.refuseNewFiles = noNewFile;
        // Only the target's own inode fails, so writes to a backup are not affected.
        wanted.failWritesTo = target.st_ino;
        wanted.failWritesToTimes = failingWrites;
        std::string raised;
        {
            FaultScope scope(wanted);
            try {
                WriteTextFile(name, newContent.data(), newContent.size(), &seen);
            } catch (const EWriteError &e) {
                raised = e.what();
            }
        }
        std::set<std::string> after = listing(folder);
        if (restored) {
            QCOMPARE(raised, std::string("Stream write error"));
            QCOMPARE(readBytes(name), oldContent);
            QCOMPARE(joined(after), joined(before));
            QVERIFY(seen == StampOf(name));
            // Saving again with `seen` must leave no extra file in the folder.
            WriteTextFile(name, newContent.data(), newContent.size(), &seen);
            QCOMPARE(readBytes(name), newContent);
            QCOMPARE(joined(listing(folder)), joined(before));
            return;
        }
        QVERIFY2(raised.find("\"" + name + "\" may be incomplete") != std::string::npos, raised.c_str());
        std::set<std::string> added;
        // Both listings are sorted sets, as set_difference needs; `added` holds the names the
        // failed save left behind.
        std::set_difference(after.begin(), after.end(), before.begin(), before.end(),
                            std::inserter(added, added.end()));
        if (noNewFile) {
            // The folder refuses new files, so no backup exists for the message to name.
            QCOMPARE(joined(added), std::string());
        } else {
            // The backup stays, named in the message, holding the old content.
            QCOMPARE(added.size(), size_t(1));
            const std::string backup = folder + "/" + *added.begin();
            QVERIFY2(raised.find("\"" + backup + "\"") != std::string::npos, raised.c_str());
            QCOMPARE(readBytes(backup), oldContent);
        }
    }

    // A FIFO with a reader takes all of a text larger than its buffer, however
    // slowly the reader reads.
    void fifoWithSlowReader()
    {
        QTemporaryDir dir;
        const std::string fifo = dir.filePath("fifo").toStdString();
        QCOMPARE(::mkfifo(fifo.c_str(), 0644), 0);
        // 1 << 20 = 1048576 bytes of 'f'.
        const std::string text(1 << 20, 'f');
        int result[2];
        QCOMPARE(::pipe(result), 0);
        pid_t reader = ::fork();
        // The child reads 4096 bytes at a time, sleeping 100 µs after each read, and at end of
        // file sends its total through the pipe.
        if (reader == 0) {
            int fd = ::open(fifo.c_str(), O_RDONLY);
            size_t total = 0;
            char buffer[4096];
            for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0; total += size_t(n)) ::usleep(100);
            (void)!::write(result[1], &total, sizeof total);
            ::_exit(0);
        }
        // The reader may not have opened its end yet.
        std::string error;
        // Up to 500 tries 10 ms apart gives the reader about 5 s to open the FIFO; a save that
        // succeeds clears any earlier error.
        for (int attempt = 0; attempt < 500; ++attempt) {
            try {
                WriteTextFile(fifo, text.data(), text.size());
                error.clear();
                break;
            } catch (const Exception &e) {
                error = e.what();
                ::usleep(10000);
            }
        }
        size_t received = 0;
        // Blocks until the child reaches end of file, which happens only after the writer has
        // closed the FIFO.
        QCOMPARE(::read(result[0], &received, sizeof received), ssize_t(sizeof received));
        ::waitpid(reader, nullptr, 0);
        // Checked after waitpid, so a failure reported here still leaves the child reaped.
        QCOMPARE(error, std::string());
        QCOMPARE(received, text.size());
    }
};

PAIRPAD_TEST_MAIN(TestSaveFaults)
#include "test_save_faults.moc"
