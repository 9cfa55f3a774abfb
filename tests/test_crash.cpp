// Saves killed at random moments. A process of its own (crash_saver) saves
// two large texts over one file in turn; this test kills it with SIGKILL at
// a seeded random moment, again and again, and looks at what is left.
//
// A killed save cannot clean up: its temporary file (or, for an in-place
// write, its backup) stays in the folder. A later save leaves such strays
// alone, since nothing tells them from the file of a save still in progress
// in another process; they are dot-named after the file and never take the
// file's own name. What must hold after every kill is that the file is whole:
// exactly the old or the new text, or, for an in-place write, that its old
// text is whole in the backup beside it.
#include "exceptions.h"
#include "disk.h"
#include "testmain.h"
#include "textfile.h"

#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <random>
#include <regex>
#include <set>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char **environ;

namespace {

// Lines that differ from the other text's at every place, of unequal total
// length, so that no mix or cut of the two equals either.
std::string makeText(char letter, size_t lines)
{
    std::string text;
    char line[64];
    for (size_t i = 0; i < lines; ++i) {
        int n = std::snprintf(line, sizeof line, "%c%07zu %c%c%c%c%c%c%c%c%c%c%c%c%c%c%c%c%c%c\r\n", letter, i, letter,
                              letter, letter, letter, letter, letter, letter, letter, letter, letter, letter, letter,
                              letter, letter, letter, letter, letter, letter);
        text.append(line, size_t(n));
    }
    return text;
}

// One run of crash_saver, with its signals read from a pipe.
class Saver {
public:
    Saver(const std::string &file, const std::string &first, const std::string &second)
    {
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        const char *argv[] = {CRASH_SAVER, file.c_str(), first.c_str(), second.c_str(), nullptr};
        if (posix_spawn(&pid_, CRASH_SAVER, &actions, nullptr, const_cast<char **>(argv), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        signals_ = out[0];
    }
    ~Saver()
    {
        kill();
        ::close(signals_);
    }
    // Waits for the next signal: 'r' when started, 's' after each save.
    char next()
    {
        char c = 0;
        return ::read(signals_, &c, 1) == 1 ? c : 0;
    }
    // Kills it; true when it was still running, as it must be.
    bool kill()
    {
        if (pid_ < 0) return false;
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    }

private:
    pid_t pid_ = -1;
    int signals_ = -1;
};

unsigned seed()
{
    const char *given = std::getenv("PAIRPAD_CRASH_SEED");
    return given ? unsigned(std::strtoul(given, nullptr, 10)) : 20240617u;
}

}  // namespace

class TestCrash : public QObject {
    Q_OBJECT

    QTemporaryDir sources_;
    std::string first_, second_;  // the two texts
    std::string firstPath_, secondPath_;  // and the files crash_saver reads them from

    // How long one save over the file takes here, to spread the kills over.
    std::chrono::microseconds saveTime(const std::string &file)
    {
        Saver saver(file, firstPath_, secondPath_);
        if (saver.next() != 'r' || saver.next() != 's') return {};
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < 4; ++i)
            if (saver.next() != 's') return {};
        return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start) / 4;
    }

    // Kills a saver `rounds` times at random moments in its saves and checks
    // the folder after each kill.
    void killRepeatedly(bool hardLinked, int rounds)
    {
        QTemporaryDir dir;
        const std::string folder = dir.path().toStdString(), file = folder + "/file.txt";
        const std::string other = folder + "/other.txt";
        writeBytes(file, first_);
        if (hardLinked) QVERIFY(::link(file.c_str(), other.c_str()) == 0);
        const auto oneSave = saveTime(file);
        QVERIFY2(oneSave.count() > 0, "crash_saver does not save");
        const std::regex stray(hardLinked ? R"(\.file\.txt\.[A-Za-z0-9]{8}\.bak)"
                                          : R"(\.file\.txt\.[A-Za-z0-9]{8}\.tmp)");

        std::mt19937 random(seed() + (hardLinked ? 1 : 0));
        int cutShort = 0, strays = 0;
        std::set<std::string> lastStrays;
        for (int round = 0; round < rounds; ++round) {
            const QByteArray where = QString("seed %1, round %2").arg(seed()).arg(round).toUtf8();
            Saver saver(file, firstPath_, secondPath_);
            QVERIFY2(saver.next() == 'r', where);
            for (int saves = int(random() % 3); saves > 0; --saves) QVERIFY2(saver.next() == 's', where);
            std::this_thread::sleep_for(std::chrono::microseconds(random() % (3 * oneSave.count() / 2 + 1)));
            QVERIFY2(saver.kill(), where);

            const std::string content = readBytes(file);
            const bool whole = content == first_ || content == second_;
            std::set<std::string> found;
            bool wholeBackup = false;
            for (const std::string &name : listing(folder)) {
                if (name == "file.txt" || (hardLinked && name == "other.txt")) continue;
                QVERIFY2(std::regex_match(name, stray), (where + ": stray " + name.c_str()).constData());
                const std::string bytes = readBytes(folder + "/" + name);
                wholeBackup = wholeBackup || bytes == first_ || bytes == second_;
                found.insert(name);
            }
            if (hardLinked) {
                struct stat a, b;
                QVERIFY2(::stat(file.c_str(), &a) == 0 && ::stat(other.c_str(), &b) == 0, where);
                QVERIFY2(a.st_ino == b.st_ino && a.st_nlink == 2, where);
                QVERIFY2(whole || wholeBackup, where);
                if (!whole) {  // put the old text back from the backup, as its user would
                    ++cutShort;
                    for (const std::string &name : found) {
                        const std::string bytes = readBytes(folder + "/" + name);
                        if (bytes == first_ || bytes == second_) {
                            WriteTextFile(file, bytes.data(), bytes.size());
                            break;
                        }
                    }
                }
            } else {
                QVERIFY2(whole, (where + ": the file holds " + QByteArray::number(qsizetype(content.size())) +
                                 " bytes, neither text")
                                    .constData());
                struct stat st;
                QVERIFY2(::stat(file.c_str(), &st) == 0 && (st.st_mode & 07777) == 0644, where);
            }
            strays += int(found.size());
            // Clear the strays for the next round, except after the last one.
            if (round + 1 < rounds)
                for (const std::string &name : found) ::unlink((folder + "/" + name).c_str());
            else lastStrays = found;
        }

        // A later save leaves the strays of killed saves alone.
        WriteTextFile(file, second_.data(), second_.size());
        QCOMPARE(readBytes(file), second_);
        std::set<std::string> expected = lastStrays;
        expected.insert("file.txt");
        if (hardLinked) expected.insert("other.txt");
        QCOMPARE(listing(folder), expected);
        qInfo("one save %lld us; %d kills, %d strays, %d files cut short and put back from their backup",
              (long long)oneSave.count(), rounds, strays, cutShort);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(sources_.isValid());
        first_ = makeText('a', 60000);  // 1.8 MB
        second_ = makeText('b', 45000);  // 1.35 MB
        firstPath_ = sources_.path().toStdString() + "/first.txt";
        secondPath_ = sources_.path().toStdString() + "/second.txt";
        writeBytes(firstPath_, first_);
        writeBytes(secondPath_, second_);
    }

    void killedWhileReplacing() { killRepeatedly(false, 160); }
    void killedWhileWritingInPlace() { killRepeatedly(true, 60); }
};

PAIRPAD_TEST_MAIN(TestCrash)
#include "test_crash.moc"
