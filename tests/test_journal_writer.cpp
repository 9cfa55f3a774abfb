// The journal's writer and the folder it is found in: edits queued on the
// caller's thread and written by the writer's, the file's name, mode and lock
// on disk, a journal taken over after a crash, compaction, discarding, and a
// disk that fills or a folder that cannot be made.
#include "journal_folder.h"
#include "journal_replay.h"
#include "journal_writer.h"
#include "failing_allocations.h"
#include "text_storage.h"

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <fcntl.h>
#include <fstream>
#include <future>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <poll.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using failing::allocations;
using failing::failFrom;

namespace {

const size_t mebibyte = size_t(1) << 20;
const std::chrono::milliseconds patience(5000);

JournalHeader emptyHeader()
{
    JournalHeader header;
    NewJournalSalt(header.salt);
    return header;
}

std::string readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

mode_t modeOf(const std::string &path)
{
    struct stat status = {};
    if (lstat(path.c_str(), &status) != 0) return 0;
    return status.st_mode & 07777;
}

bool exists(const std::string &path)
{
    struct stat status;
    return lstat(path.c_str(), &status) == 0;
}

// Another program's try at the lock.
bool lockedElsewhere(const std::string &path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool locked = flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    close(fd);
    return locked;
}

struct Replayed {
    JournalReplay replay;
    std::string text;
};

// The journal's bytes replayed onto an empty base.
Replayed replay(const char *data, size_t bytes)
{
    TextStorage text(16, 4096);
    Replayed out;
    out.replay = ReplayJournal(data, bytes, text);
    out.text = text.Copy(0, text.LengthBytes());
    return out;
}

Replayed replayFile(const std::string &path)
{
    const std::string bytes = readFile(path);
    return replay(bytes.data(), bytes.size());
}

// Random bytes, CR and LF among them.
std::string randomBytes(std::mt19937 &random, size_t count)
{
    static const char alphabet[] = "\r\n\r\nab \xff";
    std::string bytes(count, '\0');
    for (char &c : bytes) c = alphabet[random() % (sizeof alphabet - 1)];
    return bytes;
}

// A text edited as a pane edits it, each edit journaled, with the bytes the
// text should hold. Tiny blocks put block ends everywhere.
struct Editing {
    std::shared_ptr<TextStorage> text = std::make_shared<TextStorage>(16, 4096);
    std::string model;
    JournalWriter *writer = nullptr;

    void insert(size_t position, const std::string &bytes)
    {
        writer->Edit(text->Insert(position, bytes.data(), bytes.size()), text);
        model.insert(position, bytes);
    }
    void erase(size_t position, size_t bytes)
    {
        writer->Edit(text->Erase(position, bytes), text);
        model.erase(position, bytes);
    }
    void endStep() { writer->EndStep(text->LengthBytes()); }
    // Typing, a character a step, with a backspace now and then.
    void type(std::mt19937 &random, size_t keys)
    {
        for (size_t key = 0; key < keys; ++key) {
            if (random() % 7 == 0 && !model.empty()) erase(model.size() - 1, 1);
            else insert(model.size(), randomBytes(random, 1));
            endStep();
        }
    }
};

// Counts the writer's failures, which it reports on its own thread.
struct Failures {
    std::atomic<int> count{0};
    std::mutex mutex;
    std::string reason;
    JournalWriter::FailedHandler handler()
    {
        return [this](const std::string &why) {
            std::lock_guard<std::mutex> lock(mutex);
            reason = why;
            ++count;
        };
    }
    std::string lastReason()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return reason;
    }
};

// A tiny tmpfs, mounted for the test where the system lets it.
struct TinyDisk {
    std::string path;
    bool mounted = false;
    TinyDisk(const std::string &at, const char *size) : path(at)
    {
        mkdir(path.c_str(), 0700);
        mounted = mount("tmpfs", path.c_str(), "tmpfs", 0, size) == 0;
    }
    ~TinyDisk()
    {
        if (mounted) umount2(path.c_str(), MNT_DETACH);
    }
};

// Fills the disk the file is on, so that nothing more fits.
void fill(const std::string &path)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const std::string block(4096, 'f');
    while (write(fd, block.data(), block.size()) > 0) {}
    while (write(fd, block.data(), 1) > 0) {}
    close(fd);
}

void setChanged(const std::string &path, time_t seconds)
{
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

size_t openDescriptors()
{
    size_t count = 0;
    for (const QString &entry : QDir("/proc/self/fd").entryList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
        (void)entry;
        ++count;
    }
    return count;
}

std::vector<std::string> pathsOf(const std::vector<FoundJournal> &found)
{
    std::vector<std::string> paths;
    for (const FoundJournal &journal : found) paths.push_back(journal.path);
    return paths;
}

}  // namespace

class TestJournalWriter : public QObject {
    Q_OBJECT
private slots:
    // Typing, erasing and a paste of several mebibytes, queued and synced:
    // the file, 0600 in a folder made 0700 with its parents, replays to the
    // live text, and no one else can take it while the writer lives.
    void editsReplayToTheLiveText()
    {
        QTemporaryDir temporary;
        const std::string folder = temporary.path().toStdString() + "/state/pairpad/journals";
        const JournalHeader header = emptyHeader();
        auto writer = JournalWriter::Create(folder, "left", header);
        Editing editing;
        editing.writer = writer.get();
        std::mt19937 random(1);
        editing.type(random, 300);
        editing.insert(5, randomBytes(random, 3 * mebibyte + 4321));
        editing.erase(mebibyte - 3, 2 * mebibyte);
        editing.insert(7, "\r\n");
        editing.endStep();
        editing.type(random, 20);
        QVERIFY(writer->QueuedBytes() > 3 * mebibyte);
        QVERIFY(writer->Sync(patience));
        QVERIFY(!writer->Failed());

        const std::string path = writer->Path();
        const std::string name = path.substr(folder.size() + 1);
        QCOMPARE(path.substr(0, folder.size() + 1), folder + "/");
        QVERIFY2(QRegularExpression("^left-[0-9a-f]{32}\\.journal$").match(QString::fromStdString(name)).hasMatch(),
                 name.c_str());
        QCOMPARE(modeOf(path), mode_t(0600));
        for (const std::string &made :
             {folder, folder.substr(0, folder.rfind('/')), temporary.path().toStdString() + "/state"})
            QCOMPARE(modeOf(made), mode_t(0700));
        Replayed replayed = replayFile(path);
        QCOMPARE(replayed.replay.stop, ReplayStop::End);
        QVERIFY(replayed.replay.header == header);
        QVERIFY(replayed.text == editing.model);
        QVERIFY(lockedElsewhere(path));
        QVERIFY(FindJournals(folder, "left").empty());

        writer.reset();
        std::vector<FoundJournal> found = FindJournals(folder, "left");
        QCOMPARE(found.size(), size_t(1));
        QCOMPARE(found[0].path, path);
        QCOMPARE(found[0].tag, std::string("left"));
        replayed = replay(found[0].data, found[0].bytes);
        QCOMPARE(replayed.replay.stop, ReplayStop::End);
        QVERIFY(replayed.text == editing.model);
        // Found is locked too: a second finding passes it by.
        QVERIFY(lockedElsewhere(path));
        QVERIFY(FindJournals(folder, "left").empty());
    }

    // An insertion that lies in more runs than one write takes (blocks of 16
    // bytes) is written whole from them.
    void insertionsOfManyRunsGoWhole()
    {
        QTemporaryDir temporary;
        auto writer = JournalWriter::Create(temporary.path().toStdString(), "left", emptyHeader());
        Editing editing;
        editing.text = std::make_shared<TextStorage>(16, 16);
        editing.writer = writer.get();
        std::mt19937 random(2);
        editing.insert(0, randomBytes(random, mebibyte + 4321));
        editing.insert(3, randomBytes(random, 70000));
        editing.endStep();
        QVERIFY(writer->Sync(patience));
        QVERIFY(!writer->Failed());
        const Replayed replayed = replayFile(writer->Path());
        QCOMPARE(replayed.replay.stop, ReplayStop::End);
        QVERIFY(replayed.text == editing.model);
    }

    // A journal torn mid-record by a crash is taken over: cut back to its
    // last whole step and written on from there.
    void adoptGoesOnAfterATornTail()
    {
        QTemporaryDir temporary;
        const std::string folder = temporary.path().toStdString();
        std::mt19937 random(2);
        Editing before;
        auto writer = JournalWriter::Create(folder, "right", emptyHeader());
        before.writer = writer.get();
        before.type(random, 40);
        const std::string wholeSteps = before.model;
        before.insert(3, randomBytes(random, mebibyte + 99));
        before.endStep();
        QVERIFY(writer->Sync(patience));
        const std::string path = writer->Path();
        writer.reset();
        const off_t torn = off_t(readFile(path).size() - mebibyte / 2);
        QCOMPARE(truncate(path.c_str(), torn), 0);

        std::vector<FoundJournal> found = FindJournals(folder, "right");
        QCOMPARE(found.size(), size_t(1));
        Editing after;
        const JournalReplay replayed = ReplayJournal(found[0].data, found[0].bytes, *after.text);
        QCOMPARE(replayed.stop, ReplayStop::TornTail);
        after.model = after.text->Copy(0, after.text->LengthBytes());
        QVERIFY(after.model == wholeSteps);
        writer = JournalWriter::Adopt(std::move(found[0]), replayed.goodBytes, replayed.nextSeq);
        after.writer = writer.get();
        QVERIFY(writer->Sync(patience));
        QCOMPARE(readFile(path).size(), replayed.goodBytes);
        QCOMPARE(writer->Path(), path);
        QVERIFY(FindJournals(folder, "right").empty());
        after.type(random, 10);
        after.insert(0, randomBytes(random, 2 * mebibyte + 1));
        after.endStep();
        QVERIFY(writer->Sync(patience));
        QVERIFY(!writer->Failed());
        const Replayed whole = replayFile(path);
        QCOMPARE(whole.replay.stop, ReplayStop::End);
        QCOMPARE(whole.replay.steps, size_t(40 + 10 + 1));
        QVERIFY(whole.text == after.model);
        // Compacted, it lets go of the journal it was found as.
        writer->Compact(after.text);
        QVERIFY(writer->Sync(patience));
        QCOMPARE(replayFile(path).replay.steps, size_t(1));
        QVERIFY(lockedElsewhere(path));
        writer.reset();
        QCOMPARE(FindJournals(folder, "right").size(), size_t(1));
    }

    // A compaction leaves one step, a snapshot of the text with the
    // journal's header under a new salt, and the journal goes on after it
    // under the same name.
    void compactLeavesOneSnapshot()
    {
        QTemporaryDir temporary;
        const std::string folder = temporary.path().toStdString();
        std::mt19937 random(3);
        Editing editing;
        JournalHeader saved = emptyHeader();
        saved.base = JournalBase::File;
        saved.path = "/home/u/saved.txt";
        saved.sizeBytes = 1234;
        saved.textHash = 0x5eed;
        auto writer = JournalWriter::Create(folder, "left", saved);
        editing.writer = writer.get();
        editing.type(random, 50);
        editing.insert(10, randomBytes(random, 2 * mebibyte + 7));
        editing.endStep();
        writer->Compact(editing.text);
        QCOMPARE(writer->QueuedBytes(), size_t(0));
        QVERIFY(writer->Sync(patience));
        const std::string path = writer->Path();
        Replayed replayed = replayFile(path);
        QCOMPARE(replayed.replay.stop, ReplayStop::End);
        QCOMPARE(replayed.replay.steps, size_t(1));
        JournalHeader expected = saved;
        std::memcpy(expected.salt, replayed.replay.header.salt, sizeof expected.salt);
        QVERIFY(replayed.replay.header == expected);
        QVERIFY(std::memcmp(saved.salt, expected.salt, sizeof saved.salt) != 0);
        QVERIFY(replayed.text == editing.model);

        editing.type(random, 5);
        QVERIFY(writer->Sync(patience));
        QVERIFY(lockedElsewhere(path));
        replayed = replayFile(path);
        QCOMPARE(replayed.replay.steps, size_t(1 + 5));
        QVERIFY(replayed.text == editing.model);
        QCOMPARE(QDir(temporary.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
    }

    // Only unlocked regular files named as a journal of the tag are found,
    // newest first; what a compaction cut short leaves is removed.
    void findingTakesOnlyJournalsLeftBehind()
    {
        QTemporaryDir temporary;
        const std::string folder = temporary.path().toStdString();
        QVERIFY(FindJournals(folder + "/missing", "left").empty());
        const std::string id = "0123456789abcdef0123456789abcdef";
        auto writer = JournalWriter::Create(folder, "left", emptyHeader());
        QVERIFY(writer->Sync(patience));
        const std::string older = writer->Path();
        writer.reset();
        const std::string newer = folder + "/left-" + id + ".journal";
        close(open(newer.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600));  // empty: a crash before the header
        setChanged(older, 1000);
        setChanged(newer, 2000);
        const std::string held = folder + "/left-" + std::string(32, 'e') + ".journal";
        close(open(held.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600));
        const int holder = open(held.c_str(), O_RDONLY | O_CLOEXEC);
        QCOMPARE(flock(holder, LOCK_EX | LOCK_NB), 0);
        // What a compaction cut short left, and one that a writer where the
        // file system has no O_TMPFILE made a moment ago, before its lock.
        const std::string compacting = older + ".compacting";
        close(open(compacting.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600));
        setChanged(compacting, 1000);
        const std::string making = newer + ".compacting";
        close(open(making.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600));
        // A kept base goes with its journal only.
        const std::string keptBase = folder + "/left-" + id + ".base";
        const std::string orphanBase = folder + "/left-" + std::string(32, 'f') + ".clone";
        for (const std::string &base : {keptBase, orphanBase}) close(open(base.c_str(), O_WRONLY | O_CREAT, 0600));
        const std::string others[] = {"right-" + id + ".journal", "left-" + id.substr(1) + "x.journal",
                                      "left-" + id + ".journal~", "left-" + id + ".txt"};
        for (const std::string &name : others) close(open((folder + "/" + name).c_str(), O_WRONLY | O_CREAT, 0600));
        QCOMPARE(symlink(older.c_str(), (folder + "/left-" + std::string(32, 'a') + ".journal").c_str()), 0);
        QCOMPARE(mkdir((folder + "/left-" + std::string(32, 'b') + ".journal").c_str(), 0700), 0);
        QCOMPARE(mkfifo((folder + "/left-" + std::string(32, 'c') + ".journal").c_str(), 0600), 0);

        std::vector<FoundJournal> found = FindJournals(folder, "left");
        QCOMPARE(pathsOf(found), (std::vector<std::string>{newer, older}));
        QVERIFY(found[0].data == nullptr && found[0].bytes == 0);
        QCOMPARE(replay(found[1].data, found[1].bytes).replay.refusal, JournalRefusal::None);
        QVERIFY(!exists(compacting));
        QVERIFY(exists(making));
        QVERIFY(exists(keptBase));
        QVERIFY(!exists(orphanBase));
        QVERIFY(exists(held));
        close(holder);

        DeleteJournal(std::move(found[1]));
        QVERIFY(!exists(older));
        QVERIFY(exists(newer));
    }

    // A journal, and a compaction's new file, appear under their names only
    // once locked and holding a header: another program that looks the
    // moment one appears never finds one it could take for a crash's.
    void aJournalAppearsLockedAndWhole()
    {
        QTemporaryDir temporary;
        const std::string folder = temporary.path().toStdString();
        const int watch = inotify_init1(IN_CLOEXEC);
        QVERIFY(watch >= 0);
        QVERIFY(inotify_add_watch(watch, folder.c_str(), IN_CREATE | IN_MOVED_TO) >= 0);
        std::atomic<bool> stop{false};
        std::mutex mutex;
        std::vector<std::string> faults;
        std::thread looker([&] {
            alignas(inotify_event) char events[4096];
            while (!stop) {
                pollfd ready = {watch, POLLIN, 0};
                if (poll(&ready, 1, 20) <= 0) continue;
                const ssize_t bytes = read(watch, events, sizeof events);
                for (ssize_t at = 0; at < bytes;) {
                    const auto *event = reinterpret_cast<const inotify_event *>(events + at);
                    at += ssize_t(sizeof(inotify_event) + event->len);
                    const std::string path = folder + "/" + event->name;
                    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
                    if (fd < 0) continue;
                    struct stat status = {};
                    const bool empty = fstat(fd, &status) == 0 && status.st_size == 0;
                    const bool unlocked = flock(fd, LOCK_EX | LOCK_NB) == 0;
                    close(fd);
                    std::lock_guard<std::mutex> lock(mutex);
                    if (empty) faults.push_back(std::string(event->name) + " appeared empty");
                    if (unlocked) faults.push_back(std::string(event->name) + " appeared unlocked");
                }
            }
        });
        std::mt19937 random(7);
        // All kept until the looker is done: every lock it meets is held.
        std::vector<std::unique_ptr<JournalWriter>> writers;
        std::vector<Editing> editings(12);
        for (Editing &editing : editings) {
            writers.push_back(JournalWriter::Create(folder, "left", emptyHeader()));
            editing.writer = writers.back().get();
            editing.type(random, 3);
            writers.back()->Compact(editing.text);
            QVERIFY(writers.back()->Sync(patience));
        }
        QTest::qWait(100);
        stop = true;
        looker.join();
        close(watch);
        for (const std::string &fault : faults) qWarning("%s", fault.c_str());
        QVERIFY(faults.empty());
        QVERIFY(FindJournals(folder, "left").empty());
        for (size_t i = 0; i < writers.size(); ++i) {
            QVERIFY(replayFile(writers[i]->Path()).text == editings[i].model);
            QVERIFY(!writers[i]->Failed());
        }
    }

    // Memory that runs out while journals are found, wherever it falls,
    // leaves no folder open and no journal locked.
    void findingThatFailsLeavesNothingOpen()
    {
        QTemporaryDir temporary;
        const std::string folder = temporary.path().toStdString();
        for (int i = 0; i < 3; ++i) {
            auto writer = JournalWriter::Create(folder, "left", emptyHeader());
            QVERIFY(writer->Sync(patience));
        }
        const size_t before = openDescriptors();
        for (long n = 0;; ++n) {
            allocations = 0;
            failFrom = n;
            bool failed = false;
            try {
                FindJournals(folder, "left");
            } catch (const std::bad_alloc &) {
                failed = true;
            }
            failFrom = -1;
            QCOMPARE(openDescriptors(), before);
            if (!failed) break;
        }
        QCOMPARE(FindJournals(folder, "left").size(), size_t(3));
    }

    // A file-size limit (RLIMIT_FSIZE) is a failed write, as a full disk is,
    // not the end of the program by SIGXFSZ: told once, the journal cut
    // back to its whole steps, and made whole again by a compaction.
    void aFileSizeLimitFailsAWrite()
    {
        QTemporaryDir temporary;
        const std::string folder = temporary.path().toStdString();
        Failures failures;
        std::mt19937 random(8);
        Editing editing;
        auto writer = JournalWriter::Create(folder, "left", emptyHeader(), failures.handler());
        editing.writer = writer.get();
        editing.type(random, 20);
        QVERIFY(writer->Sync(patience));
        const std::string wholeSteps = editing.model;
        rlimit limit = {};
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &limit), 0);
        const rlimit lowered = {64 << 10, limit.rlim_max};
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &lowered), 0);
        editing.insert(2, randomBytes(random, 200 << 10));
        editing.endStep();
        QTRY_VERIFY_WITH_TIMEOUT(writer->Failed(), int(patience.count()));
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &limit), 0);
        QCOMPARE(failures.count.load(), 1);
        QCOMPARE(failures.lastReason(), std::string(std::strerror(EFBIG)));
        const Replayed replayed = replayFile(writer->Path());
        QCOMPARE(replayed.replay.stop, ReplayStop::End);
        QVERIFY(replayed.text == wholeSteps);

        writer->Compact(editing.text);
        editing.type(random, 2);
        QVERIFY(writer->Sync(patience));
        QVERIFY(!writer->Failed());
        QVERIFY(replayFile(writer->Path()).text == editing.model);
    }

    // A file's journal keeps the text as loaded beside it, from the blocks,
    // whatever becomes of the file: whole, under its name only once whole,
    // and only up to the limit, where no clone can be made; it goes with
    // a compaction, which holds the whole text, and with the journal.
    void theBaseIsKeptWithinItsBound()
    {
        QTemporaryDir temporary;
        const std::string folder = temporary.path().toStdString();
        std::mt19937 random(9);
        const std::string loaded = randomBytes(random, 3 * mebibyte + 5);
        const std::string file = folder + "/file.txt";
        {
            std::ofstream out(file, std::ios::binary);
            out << "something else";  // a clone of it would not be the text as loaded
        }
        struct stat status = {};
        QCOMPARE(stat(file.c_str(), &status), 0);
        for (const size_t limit : {loaded.size(), loaded.size() - 1}) {
            Editing editing;
            editing.text->Append(loaded.data(), loaded.size());
            editing.model = loaded;
            JournalHeader header = emptyHeader();
            header.base = JournalBase::File;
            header.path = file;
            header.sizeBytes = loaded.size();
            ByteRuns base;
            editing.text->ForEachChunk(0, loaded.size(), [&](const char *data, size_t bytes) {
                base.push_back({data, bytes});
                return true;
            });
            auto writer = JournalWriter::Create(folder, "left", header, {}, editing.text, base, limit);
            editing.writer = writer.get();
            editing.type(random, 5);
            QVERIFY(writer->Sync(patience));
            const std::string copy = BaseCopyName(writer->Path());
            QTRY_VERIFY_WITH_TIMEOUT(exists(copy) || limit < loaded.size(), int(patience.count()));
            QTest::qWait(50);
            QCOMPARE(exists(copy), limit == loaded.size());
            if (exists(copy)) {
                QVERIFY(readFile(copy) == loaded);
                QCOMPARE(modeOf(copy), mode_t(0600));
                QVERIFY(!exists(BaseCloneName(writer->Path())));
                writer->Compact(editing.text);
                QVERIFY(writer->Sync(patience));
                QVERIFY(!exists(copy));
            }
            writer->Discard();
        }
        QCOMPARE(QDir(temporary.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"file.txt"});
    }

    // Discarding removes the journal; a writer destroyed without it writes
    // what it was given and keeps the file.
    void discardRemovesTheDestructorKeeps()
    {
        QTemporaryDir temporary;
        const std::string folder = temporary.path().toStdString();
        std::mt19937 random(4);
        Editing discarded, kept;
        auto first = JournalWriter::Create(folder, "left", emptyHeader());
        auto second = JournalWriter::Create(folder, "right", emptyHeader());
        discarded.writer = first.get();
        kept.writer = second.get();
        discarded.type(random, 20);
        kept.type(random, 20);
        kept.insert(0, randomBytes(random, mebibyte + 3));
        kept.endStep();
        QVERIFY(first->Sync(patience));
        const std::string gone = first->Path(), stays = second->Path();
        first->Discard();
        discarded.type(random, 3);
        first.reset();
        second.reset();
        QVERIFY(!exists(gone));
        const Replayed replayed = replayFile(stays);
        QCOMPARE(replayed.replay.stop, ReplayStop::End);
        QVERIFY(replayed.text == kept.model);
    }

    // Discarding waits for nothing the thread does: with the thread held in
    // a failure report, Discard returns and the thread is still at work;
    // once let go it ends on its own, telling nothing more.
    void aDiscardedWriterEndsOnItsOwn()
    {
        QTemporaryDir temporary;
        const std::string file = temporary.path().toStdString() + "/file";
        close(open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600));
        std::promise<void> entered, letGo;
        std::shared_future<void> released = letGo.get_future().share();
        std::atomic<int> told{0};
        auto writer = JournalWriter::Create(file + "/journals", "left", emptyHeader(), [&](const std::string &) {
            if (told++ == 0) entered.set_value();
            released.wait();
        });
        QVERIFY(entered.get_future().wait_for(patience) == std::future_status::ready);
        writer->Discard();
        QVERIFY(!writer->Finished());
        letGo.set_value();
        QTRY_VERIFY_WITH_TIMEOUT(writer->Finished(), int(patience.count()));
        writer.reset();
        QCOMPARE(told.load(), 1);
    }

    // A disk that fills: the writer fails once, the journal keeps its whole
    // steps, and once there is room a compaction makes it whole again.
    void aFullDiskFailsOnceUntilCompacted()
    {
        QTemporaryDir temporary;
        TinyDisk disk(temporary.path().toStdString() + "/disk", "size=256k");
        if (!disk.mounted) QSKIP("this system does not let the test mount a tmpfs");
        Failures failures;
        std::mt19937 random(5);
        Editing editing;
        auto writer = JournalWriter::Create(disk.path, "left", emptyHeader(), failures.handler());
        editing.writer = writer.get();
        editing.type(random, 30);
        QVERIFY(writer->Sync(patience));
        const std::string filler = disk.path + "/filler";
        fill(filler);
        const std::string wholeSteps = editing.model;
        editing.insert(4, randomBytes(random, 64 << 10));
        editing.endStep();
        QTRY_VERIFY_WITH_TIMEOUT(writer->Failed(), int(patience.count()));
        editing.type(random, 5);
        QVERIFY(!writer->Sync(std::chrono::milliseconds(100)));
        QCOMPARE(failures.count.load(), 1);
        QCOMPARE(failures.lastReason(), std::string(std::strerror(ENOSPC)));
        // Cut back after the short write: no half record, no half step.
        const std::string path = writer->Path();
        Replayed replayed = replayFile(path);
        QCOMPARE(replayed.replay.stop, ReplayStop::End);
        QCOMPARE(replayed.replay.goodBytes, readFile(path).size());
        QCOMPARE(replayed.replay.steps, size_t(30));
        QVERIFY(replayed.text == wholeSteps);

        QCOMPARE(unlink(filler.c_str()), 0);
        writer->Compact(editing.text);
        editing.type(random, 2);
        QVERIFY(writer->Sync(patience));
        QVERIFY(!writer->Failed());
        QCOMPARE(failures.count.load(), 1);
        writer.reset();
        replayed = replayFile(path);
        QCOMPARE(replayed.replay.stop, ReplayStop::End);
        QCOMPARE(replayed.replay.steps, size_t(1 + 2));
        QVERIFY(replayed.text == editing.model);
    }

    // A folder that cannot be made: the writer fails at once, drops the
    // edits, and a compaction once the folder can be made starts the file.
    void aFolderThatCannotBeMadeFails()
    {
        QTemporaryDir temporary;
        const std::string file = temporary.path().toStdString() + "/file";
        close(open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600));
        const std::string folder = file + "/journals";
        Failures failures;
        std::mt19937 random(6);
        Editing editing;
        auto writer = JournalWriter::Create(folder, "left", emptyHeader(), failures.handler());
        editing.writer = writer.get();
        editing.type(random, 10);
        QTRY_VERIFY_WITH_TIMEOUT(writer->Failed(), int(patience.count()));
        QVERIFY(!writer->Sync(std::chrono::milliseconds(100)));
        QCOMPARE(failures.count.load(), 1);
        QCOMPARE(failures.lastReason(), std::string(std::strerror(ENOTDIR)));

        QCOMPARE(unlink(file.c_str()), 0);
        writer->Compact(editing.text);
        editing.type(random, 3);
        QVERIFY(writer->Sync(patience));
        QVERIFY(!writer->Failed());
        const Replayed replayed = replayFile(writer->Path());
        QCOMPARE(replayed.replay.stop, ReplayStop::End);
        QCOMPARE(replayed.replay.steps, size_t(1 + 3));
        QVERIFY(replayed.text == editing.model);
        QCOMPARE(modeOf(folder), mode_t(0700));
    }
};

QTEST_GUILESS_MAIN(TestJournalWriter)
#include "test_journal_writer.moc"
