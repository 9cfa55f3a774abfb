// Saving on real files under hostile conditions, as users and attackers meet
// them: a file-size limit and FIFOs whose reader goes away or never reads,
// unprivileged users made for the test, sticky shared folders with the
// kernel's protections on, ACLs and extended attributes, setuid bits. A save
// never ends the program, never waits without end, never writes where a
// shell would be refused, and never widens or changes who may use the file.
#include "exceptions.h"
#include "disk.h"
#include "testmain.h"
#include "textfile.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const std::string oldContent = "old content\r\n";
const std::string newContent = "the new text\r\nof the save\r\n";

struct Outcome {
    bool finished = false;  // within the time given
    bool crashed = false;  // ended by a signal
    int exitCode = -1;
    std::string error;
};

// Runs a program to its end, its standard input the text.
Outcome run(const QStringList &command, const std::string &input = "", int seconds = 30)
{
    QProcess process;
    process.start(command.front(), command.mid(1));
    Outcome outcome;
    if (!process.waitForStarted()) return outcome;
    process.write(input.data(), qint64(input.size()));
    process.closeWriteChannel();
    outcome.finished = process.waitForFinished(seconds * 1000);
    if (!outcome.finished) {
        process.kill();
        process.waitForFinished();
        return outcome;
    }
    outcome.crashed = process.exitStatus() == QProcess::CrashExit;
    outcome.exitCode = process.exitCode();
    outcome.error = process.readAllStandardError().trimmed().toStdString();
    return outcome;
}

// save_file, as `user` when one is named, after the given prefix.
Outcome save(const std::string &file, const std::string &text, const std::string &user = "", QStringList prefix = {},
             int seconds = 30)
{
    if (!user.empty())
        prefix << "runuser"
               << "-u" << QString::fromStdString(user) << "--";
    return run(prefix << SAVE_FILE << QString::fromStdString(file), text, seconds);
}

std::string saveInProcess(const std::string &file, const std::string &text)
{
    try {
        WriteTextFile(file, text.data(), text.size());
    } catch (const Exception &e) {
        return e.what();
    }
    return "";
}

struct stat statOf(const std::string &path)
{
    struct stat st = {};
    ::lstat(path.c_str(), &st);
    return st;
}

std::string output(const QStringList &command)
{
    QProcess process;
    process.start(command.front(), command.mid(1));
    process.waitForFinished();
    return process.readAllStandardOutput().toStdString() + process.readAllStandardError().toStdString();
}

bool succeeds(const QStringList &command)
{
    QProcess process;
    process.start(command.front(), command.mid(1));
    return process.waitForFinished() && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// A protection of the kernel (a setting under /proc/sys/fs), turned on at
// level 1 for the life of the object where it is off, then put back.
class Protection {
public:
    explicit Protection(const char *setting) : path_(std::string("/proc/sys/fs/") + setting)
    {
        saved_ = level();
        if (saved_ == '0') set('1');
    }
    ~Protection()
    {
        if (saved_ == '0') set('0');
    }
    char level() const
    {
        const std::string value = readBytes(path_);
        return value.empty() || value == "<unreadable>" ? '?' : value[0];
    }
    bool on() const { return level() >= '1' && level() <= '9'; }

private:
    void set(char value) const
    {
        int fd = ::open(path_.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd >= 0) {
            (void)!::write(fd, &value, 1);
            ::close(fd);
        }
    }
    std::string path_;
    char saved_;
};

}  // namespace

class TestSaveHostile : public QObject {
    Q_OBJECT

    // Unprivileged users made for the test: the owner of shared files and a
    // member of their group, both in the group `share`.
    std::string owner_, member_, share_;
    uid_t ownerUid_ = 0, memberUid_ = 0;
    gid_t shareGid_ = 0;
    bool haveUsers_ = false;

    // A folder everyone may pass through.
    std::string openFolder(QTemporaryDir &dir)
    {
        const std::string folder = dir.path().toStdString();
        ::chmod(folder.c_str(), 0755);
        return folder;
    }

private slots:
    void initTestCase()
    {
        ::umask(022);
        if (::geteuid() != 0) return;
        const std::string tag = std::to_string(::getpid());
        share_ = "pps" + tag;
        owner_ = "ppo" + tag;
        member_ = "ppm" + tag;
        haveUsers_ = succeeds({"groupadd", QString::fromStdString(share_)});
        for (const std::string &user : {owner_, member_})
            haveUsers_ = haveUsers_ && succeeds({"useradd", "-M", "-N", "-g", QString::fromStdString(share_), "-s",
                                                 "/usr/sbin/nologin", QString::fromStdString(user)});
        if (!haveUsers_) return;
        ownerUid_ = ::getpwnam(owner_.c_str())->pw_uid;
        memberUid_ = ::getpwnam(member_.c_str())->pw_uid;
        shareGid_ = ::getgrnam(share_.c_str())->gr_gid;
    }

    void cleanupTestCase()
    {
        for (const std::string &user : {owner_, member_})
            if (!user.empty()) succeeds({"userdel", QString::fromStdString(user)});
        if (!share_.empty()) succeeds({"groupdel", QString::fromStdString(share_)});
    }

    void signalsAndStalls_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("reason");
        QTest::newRow("file-size limit") << "limit" << QString(SysErrorMessage(EFBIG).c_str());
        QTest::newRow("FIFO whose reader closes after a few bytes")
            << "closes" << QString(SysErrorMessage(EPIPE).c_str());
        QTest::newRow("FIFO whose reader never reads") << "never"
                                                       << "took nothing for";
    }

    // Neither SIGXFSZ nor SIGPIPE ends the saving process, and a reader that
    // takes nothing makes the save give up: each fails naming the file and
    // the reason, leaving the old content and nothing beside it.
    void signalsAndStalls()
    {
        QFETCH(QString, target);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        const std::string folder = dir.path().toStdString(), file = folder + "/file";
        const std::string text(1 << 20, 't');  // larger than a pipe's buffer
        int reader = -1;
        if (target == "limit") {
            writeBytes(file, oldContent);
        } else {
            QCOMPARE(::mkfifo(file.c_str(), 0644), 0);
            reader = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            QVERIFY(reader >= 0);
        }
        const auto before = listing(folder);

        QProcess saver;
        if (target == "limit") saver.start("prlimit", {"--fsize=1000", SAVE_FILE, QString::fromStdString(file)});
        else saver.start(SAVE_FILE, {QString::fromStdString(file)});
        QVERIFY(saver.waitForStarted());
        saver.write(text.data(), qint64(text.size()));
        while (saver.bytesToWrite() > 0 && saver.waitForBytesWritten(10000)) {}
        saver.closeWriteChannel();
        if (target == "closes") {
            pollfd readable = {reader, POLLIN, 0};
            QCOMPARE(::poll(&readable, 1, 20000), 1);
            char few[10];
            QVERIFY(::read(reader, few, sizeof few) > 0);
            ::close(reader);
            reader = -1;
        }
        const bool finished = saver.waitForFinished(30000);
        if (!finished) saver.kill(), saver.waitForFinished();
        if (reader >= 0) ::close(reader);
        QVERIFY2(finished, "the save waits without end");
        QVERIFY2(saver.exitStatus() == QProcess::NormalExit, "the save was ended by a signal");
        QCOMPARE(saver.exitCode(), 1);
        const QString error = saver.readAllStandardError();
        QVERIFY2(error.contains("\"" + QString::fromStdString(file) + "\"") && error.contains(reason),
                 qPrintable(error));
        if (target == "limit") QCOMPARE(readBytes(file), oldContent);
        QCOMPARE(listing(folder), before);
    }

    void linksInStickyFolders_data()
    {
        QTest::addColumn<bool>("dangling");
        QTest::newRow("link to a file of root's only") << false;
        QTest::newRow("dangling link") << true;
    }

    // With fs.protected_symlinks on, a link that another user planted in a
    // sticky world-writable folder is not followed by root's save, as the
    // kernel does not follow it for a shell: nothing is written or made.
    void linksInStickyFolders()
    {
        QFETCH(bool, dangling);
        if (!haveUsers_) QSKIP("needs root and useradd");
        Protection protection("protected_symlinks");
        if (!protection.on()) QSKIP("fs.protected_symlinks is off and cannot be turned on here");
        QTemporaryDir dir;
        const std::string folder = dir.path().toStdString(), shared = folder + "/shared";
        const std::string secret = folder + "/secret.txt", created = folder + "/created.txt";
        QCOMPARE(::mkdir(shared.c_str(), 0755), 0);
        QCOMPARE(::chmod(shared.c_str(), 01777), 0);
        if (!dangling) writeBytes(secret, "root's secret", 0600);
        const std::string link = shared + "/notes.txt";
        QCOMPARE(::symlink((dangling ? created : secret).c_str(), link.c_str()), 0);
        QCOMPARE(::lchown(link.c_str(), ownerUid_, shareGid_), 0);
        QVERIFY2(!succeeds({"sh", "-c", "echo x > \"$0\"", QString::fromStdString(link)}), "a shell follows the link");

        QCOMPARE(saveInProcess(link, newContent), "Cannot create file \"" + link + "\". " + SysErrorMessage(EACCES));
        if (dangling) QVERIFY(!FileExists(created));
        else QCOMPARE(readBytes(secret), std::string("root's secret"));
        QCOMPARE(listing(shared), std::set<std::string>{"notes.txt"});
        QVERIFY(S_ISLNK(statOf(link).st_mode));
    }

    // With fs.protected_regular on, a name that another user took first in a
    // sticky world-writable folder is refused to root's save, as the kernel
    // refuses a shell's `>`: the squatter's file keeps its owner and content.
    void squattedNameInStickyFolder()
    {
        if (!haveUsers_) QSKIP("needs root and useradd");
        Protection protection("protected_regular");
        if (!protection.on()) QSKIP("fs.protected_regular is off and cannot be turned on here");
        QTemporaryDir dir;
        const std::string shared = dir.path().toStdString() + "/shared", file = shared + "/notes.txt";
        QCOMPARE(::mkdir(shared.c_str(), 0755), 0);
        QCOMPARE(::chmod(shared.c_str(), 01777), 0);
        writeBytes(file, "squatter's", 0644);
        QCOMPARE(::chown(file.c_str(), ownerUid_, shareGid_), 0);
        QVERIFY2(!succeeds({"sh", "-c", "echo x > \"$0\"", QString::fromStdString(file)}), "a shell writes the file");

        QCOMPARE(saveInProcess(file, newContent), "Cannot create file \"" + file + "\". " + SysErrorMessage(EACCES));
        QCOMPARE(readBytes(file), std::string("squatter's"));
        QCOMPARE(statOf(file).st_uid, ownerUid_);
        QCOMPARE(listing(shared), std::set<std::string>{"notes.txt"});
    }

    // POSIX ACLs and extended attributes survive root's save, and the ACL's
    // mask does not widen the group's bits.
    void aclAndAttributesKept()
    {
        if (!haveUsers_) QSKIP("needs root and useradd");
        QTemporaryDir dir;
        const std::string folder = dir.path().toStdString(), file = folder + "/notes.txt";
        writeBytes(file, oldContent, 0640);
        const QString path = QString::fromStdString(file);
        if (!succeeds({"setfacl", "-m", QString::fromStdString("u:" + owner_ + ":rw,g::---"), path}) ||
            !succeeds({"setfattr", "-n", "user.note", "-v", "kept", path}))
            QSKIP("this file system takes no ACL or user attribute");
        const std::string acl = output({"getfacl", "-p", path});
        const std::string attributes = output({"getfattr", "--absolute-names", "-d", "-m", "-", "-e", "hex", path});
        QVERIFY2(acl.find("group::---") != std::string::npos, acl.c_str());

        QCOMPARE(saveInProcess(file, newContent), std::string());
        QCOMPARE(readBytes(file), newContent);
        QCOMPARE(output({"getfacl", "-p", path}), acl);
        QCOMPARE(output({"getfattr", "--absolute-names", "-d", "-m", "-", "-e", "hex", path}), attributes);
        QCOMPARE(statOf(file).st_mode & 07777, mode_t(0660));  // the mask's rw, as before
        QCOMPARE(listing(folder), std::set<std::string>{"notes.txt"});
    }

    // An attribute the saver may not set (a file capability, set by root on
    // the owner's file) cannot go to a new file: the owner's save writes the
    // file in place, keeping its node and its other attributes.
    void attributeThatCannotBeCopied()
    {
        if (!haveUsers_) QSKIP("needs root and useradd");
        QTemporaryDir dir;
        const std::string folder = openFolder(dir) + "/own", file = folder + "/notes.txt";
        QCOMPARE(::mkdir(folder.c_str(), 0755), 0);
        QCOMPARE(::chown(folder.c_str(), ownerUid_, shareGid_), 0);
        writeBytes(file, oldContent, 0644);
        QCOMPARE(::chown(file.c_str(), ownerUid_, shareGid_), 0);
        const QString path = QString::fromStdString(file);
        if (!succeeds({"setfattr", "-n", "user.note", "-v", "kept", path}) ||
            !succeeds(
                {"setfattr", "-n", "security.capability", "-v", "0x0100000200040000000000000000000000000000", path}))
            QSKIP("this file system takes no user attribute or file capability");
        const ino_t node = statOf(file).st_ino;

        const Outcome saved = save(file, newContent, owner_);
        QVERIFY2(saved.finished && !saved.crashed && saved.exitCode == 0, saved.error.c_str());
        QCOMPARE(readBytes(file), newContent);
        QCOMPARE(statOf(file).st_ino, node);
        QVERIFY(output({"getfattr", "--absolute-names", "-n", "user.note", "--only-values", path}) == "kept");
        QCOMPARE(listing(folder), std::set<std::string>{"notes.txt"});
    }

    void ownerAndGroupKept_data()
    {
        QTest::addColumn<bool>("othersFile");
        QTest::newRow("a group member saves the owner's file") << true;
        QTest::newRow("the owner saves a file whose group they are not in") << false;
    }

    // Where a new file could not take the file's owner or group, the save
    // writes in place: owner, group and node stay.
    void ownerAndGroupKept()
    {
        QFETCH(bool, othersFile);
        if (!haveUsers_) QSKIP("needs root and useradd");
        QTemporaryDir dir;
        const std::string folder = openFolder(dir) + "/shared", file = folder + "/notes.txt";
        QCOMPARE(::mkdir(folder.c_str(), 0755), 0);
        QCOMPARE(::chown(folder.c_str(), ownerUid_, shareGid_), 0);
        QCOMPARE(::chmod(folder.c_str(), 0775), 0);  // the group may make files in it
        writeBytes(file, oldContent, 0664);
        const uid_t uid = othersFile ? ownerUid_ : memberUid_;
        const gid_t gid = othersFile ? shareGid_ : 0;
        QCOMPARE(::chown(file.c_str(), uid, gid), 0);
        const ino_t node = statOf(file).st_ino;

        const Outcome saved = save(file, newContent, member_);
        QVERIFY2(saved.finished && !saved.crashed && saved.exitCode == 0, saved.error.c_str());
        QCOMPARE(readBytes(file), newContent);
        const struct stat after = statOf(file);
        QCOMPARE(after.st_uid, uid);
        QCOMPARE(after.st_gid, gid);
        QCOMPARE(after.st_mode & 07777, mode_t(0664));
        QCOMPARE(after.st_ino, node);
        QCOMPARE(listing(folder), std::set<std::string>{"notes.txt"});
    }

    // In a sticky folder another user's file cannot be renamed over; a group
    // member who may write it saves it in place.
    void othersFileInStickyFolder()
    {
        if (!haveUsers_) QSKIP("needs root and useradd");
        if (Protection("protected_regular").level() >= '2')
            QSKIP("fs.protected_regular at 2 refuses this as it refuses a shell");
        QTemporaryDir dir;
        const std::string folder = openFolder(dir) + "/sticky", file = folder + "/notes.txt";
        QCOMPARE(::mkdir(folder.c_str(), 0755), 0);
        QCOMPARE(::chown(folder.c_str(), 0, shareGid_), 0);
        QCOMPARE(::chmod(folder.c_str(), 01775), 0);
        writeBytes(file, oldContent, 0664);
        QCOMPARE(::chown(file.c_str(), ownerUid_, shareGid_), 0);

        const Outcome saved = save(file, newContent, member_);
        QVERIFY2(saved.finished && !saved.crashed && saved.exitCode == 0, saved.error.c_str());
        QCOMPARE(readBytes(file), newContent);
        QCOMPARE(statOf(file).st_uid, ownerUid_);
        QCOMPARE(listing(folder), std::set<std::string>{"notes.txt"});
    }

    void setuidBitsKept_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("setuid") << 04755;
        QTest::newRow("setgid") << 02755;
        QTest::newRow("both") << 06755;
    }

    // Root's save of another user's setuid or setgid file keeps the bits:
    // the mode is set after the owner, whose change clears them.
    void setuidBitsKept()
    {
        QFETCH(int, mode);
        if (!haveUsers_) QSKIP("needs root and useradd");
        QTemporaryDir dir;
        const std::string file = dir.path().toStdString() + "/tool";
        writeBytes(file, oldContent, 0755);
        QCOMPARE(::chown(file.c_str(), ownerUid_, shareGid_), 0);
        QCOMPARE(::chmod(file.c_str(), mode_t(mode)), 0);

        QCOMPARE(saveInProcess(file, newContent), std::string());
        const struct stat after = statOf(file);
        QCOMPARE(after.st_mode & 07777, mode_t(mode));
        QCOMPARE(after.st_uid, ownerUid_);
        QCOMPARE(after.st_gid, shareGid_);
        QCOMPARE(readBytes(file), newContent);
    }
};

PAIRPAD_TEST_MAIN(TestSaveHostile)
#include "test_save_hostile.moc"
