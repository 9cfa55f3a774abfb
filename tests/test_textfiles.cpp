// Text files through a memo: what loading makes of the bytes, that saving
// writes them back unchanged, and how every kind of bad file is reported.
#include "controls.h"
#include "exceptions.h"
#include "pane_fixture.h"
#include "memo.h"
#include "disk.h"
#include "testmain.h"
#include "textfile.h"

#include <QApplication>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <utility>
#include <dirent.h>
#include <fcntl.h>
#include <random>
#include <set>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A text handed to the writer in the pieces given.
class Pieces : public TextChunks {
public:
    explicit Pieces(std::vector<std::string> pieces) : pieces_(std::move(pieces)) {}
    size_t Size() const override
    {
        size_t size = 0;
        for (const std::string &piece : pieces_) size += piece.size();
        return size;
    }
    void ForEach(const std::function<bool(const char *, size_t)> &visit) const override
    {
        for (const std::string &piece : pieces_)
            if (!visit(piece.data(), piece.size())) return;
    }

private:
    std::vector<std::string> pieces_;
};

// What a memo must hold for the bytes of a file, written without looking at
// the reader: every CR, LF or CR LF one CR LF, every other byte as it is.
std::string expectedText(const std::string &raw)
{
    std::string out;
    for (size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '\r' || raw[i] == '\n') {
            out += "\r\n";
            if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') ++i;
        } else {
            out += raw[i];
        }
    }
    return out;
}

// What a save of that text writes: a file without a CR gets its LF breaks
// back, so its bytes come back exactly; any other gets CR LF.
std::string expectedSave(const std::string &raw)
{
    return raw.find('\r') == std::string::npos ? raw : expectedText(raw);
}

// A process of its own that holds an exclusive lock on a file until the
// object goes away.
class LockHolder {
public:
    explicit LockHolder(const std::string &path)
    {
        int ready[2], release[2];
        if (::pipe(ready) != 0 || ::pipe(release) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            ::close(release[1]);
            int fd = ::open(path.c_str(), O_RDONLY);
            char ok = (fd >= 0 && ::flock(fd, LOCK_EX) == 0) ? 1 : 0;
            (void)!::write(ready[1], &ok, 1);
            char c;
            (void)!::read(release[0], &c, 1);  // until the parent closes its end
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(release[0]);
        release_ = release[1];
        char ok = 0;
        locked_ = ::read(ready[0], &ok, 1) == 1 && ok == 1;
        ::close(ready[0]);
    }
    ~LockHolder()
    {
        if (release_ >= 0) ::close(release_);
        if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
    }
    bool locked() const { return locked_; }

private:
    pid_t pid_ = -1;
    int release_ = -1;
    bool locked_ = false;
};

// Lowers the largest file this process may write, for the life of the object.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        oldHandler_ = ::signal(SIGXFSZ, SIG_IGN);
        rlimit lowered = saved_;
        lowered.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &lowered);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        ::signal(SIGXFSZ, oldHandler_);
    }

private:
    rlimit saved_;
    void (*oldHandler_)(int);
};

// Saves every text, however small, on the writer's own thread with its
// progress window, for the life of the object.
class SavedInBackground {
public:
    SavedInBackground() : saved_(TMemo::SaveInBackgroundBytes()) { TMemo::SetSaveInBackgroundBytes(0); }
    ~SavedInBackground() { TMemo::SetSaveInBackgroundBytes(saved_); }

private:
    size_t saved_;
};

// Whether a progress window was seen on the screen; the writer's fsync
// waits (at most a few seconds) until one was.
std::atomic<bool> progressSeen{false};
int fsyncOnceProgressSeen(int fd)
{
    for (int waited = 0; waited < 5000 && !progressSeen; ++waited) ::usleep(1000);
    return ::fsync(fd);
}

// A sink with room of its own, at most `roomBytes` at a time, that runs
// `change` when the reader first asks for room: after the reader has taken
// the file's size, before it reads.
class ChangingFileSink : public TextSink {
public:
    ChangingFileSink(size_t roomBytes, std::function<void()> change) : roomBytes_(roomBytes), change_(std::move(change))
    {}
    void Reserve(size_t) override {}
    void Append(const char *data, size_t size) override { text.append(data, size); }
    char *Room(size_t least, size_t wanted, size_t &bytes) override
    {
        if (change_) std::exchange(change_, nullptr)();
        room_.assign(std::max(least, std::min(wanted, roomBytes_)), '\0');
        at_ = 0;
        bytes = room_.size();
        return &room_[0];
    }
    void Wrote(size_t bytes) override
    {
        text.append(room_, at_, bytes);
        at_ += bytes;
    }
    std::string text;

private:
    size_t roomBytes_;
    std::function<void()> change_;
    std::string room_;
    size_t at_ = 0;
};

class CapacityLimit {
public:
    explicit CapacityLimit(size_t bytes) { TMemo::SetCapacity(bytes); }
    ~CapacityLimit() { TMemo::SetCapacity(TMemo::DefaultCapacity()); }
};

enum class Failure {
    Missing,
    EmptyName,
    Directory,
    Fifo,
    DevZero,
    Locked,
    MissingFolder,
    ReadOnly,
    DevFull,
    FileSizeLimit,
    OverCapacity,
    OverCapacityByBreaks
};
enum class Action { Load, Save };

}  // namespace

Q_DECLARE_METATYPE(Failure)
Q_DECLARE_METATYPE(Action)

class TestTextFiles : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    std::string path(const char *name) const { return dir_.path().toStdString() + "/" + name; }

private slots:
    void initTestCase() { QVERIFY(dir_.isValid()); }

    // A file's bytes are kept whole, NULs among them (a NUL used to end the
    // text, and a save cut the file there). Every line break is CR LF in the
    // memo; a file with LF breaks only (or none) is written back with LF, so
    // a script or a file under version control comes back byte for byte,
    // and one with CR LF, lone CRs or mixed breaks is written with CR LF.
    void loadAndSave_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("saved");
        auto row = [](const char *name, std::string file, std::string text, std::string saved) {
            QTest::newRow(name) << QByteArray(file.data(), int(file.size()))
                                << QByteArray(text.data(), int(text.size()))
                                << QByteArray(saved.data(), int(saved.size()));
        };
        using namespace std::string_literals;
        row("empty", "", "", "");
        row("LF", "one\ntwo\n", "one\r\ntwo\r\n", "one\ntwo\n");
        row("CR", "one\rtwo\r", "one\r\ntwo\r\n", "one\r\ntwo\r\n");
        row("CR LF", "one\r\ntwo\r\n", "one\r\ntwo\r\n", "one\r\ntwo\r\n");
        row("mixed", "a\r\nb\nc\rd", "a\r\nb\r\nc\r\nd", "a\r\nb\r\nc\r\nd");
        row("CR CR LF", "a\r\r\nb", "a\r\n\r\nb", "a\r\n\r\nb");
        row("LF CR", "a\n\rb", "a\r\n\r\nb", "a\r\n\r\nb");
        row("blank lines", "\n\n\r\r\r\n", "\r\n\r\n\r\n\r\n\r\n", "\r\n\r\n\r\n\r\n\r\n");
        row("LF blank lines", "\n\n\n", "\r\n\r\n\r\n", "\n\n\n");
        row("no final break", "last line", "last line", "last line");
        row("only a break", "\n", "\r\n", "\n");
        row("NUL kept", "ab\0cd\nef"s, "ab\0cd\r\nef"s, "ab\0cd\nef"s);
        row("NUL first", "\0text"s, "\0text"s, "\0text"s);
        row("NULs only", "\0\0\0"s, "\0\0\0"s, "\0\0\0"s);
        row("CR before NUL", "a\r\0\nb"s, "a\r\n\0\r\nb"s, "a\r\n\0\r\nb"s);
        row("invalid UTF-8", "\xC3\x28 \xFF\xFE \x80\xBF \xF0\x9F\n", "\xC3\x28 \xFF\xFE \x80\xBF \xF0\x9F\r\n",
            "\xC3\x28 \xFF\xFE \x80\xBF \xF0\x9F\n");
        row("Latin-1", "caf\xE9 \xFC\xDF\xA0\xFF", "caf\xE9 \xFC\xDF\xA0\xFF", "caf\xE9 \xFC\xDF\xA0\xFF");
        row("UTF-8 BOM", "\xEF\xBB\xBFtext\n", "\xEF\xBB\xBFtext\r\n", "\xEF\xBB\xBFtext\n");
        row("UTF-16",
            "\xFF\xFE"
            "a\0\n\0b\0"s,
            "\xFF\xFE"
            "a\0\r\n\0b\0"s,
            "\xFF\xFE"
            "a\0\n\0b\0"s);
    }

    void loadAndSave()
    {
        QFETCH(QByteArray, file);
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, saved);
        const std::string source = path("source.txt"), copy = path("saved.txt");
        writeBytes(source, file.toStdString());

        TForm form("f");
        auto *memo = form.Create<TMemo>(&form, "mm");
        memo->Lines()->LoadFromFile(source);
        QCOMPARE(QByteArray::fromStdString(memo->Text()), text);
        QCOMPARE(memo->GetTextLen(), text.size());
        QVERIFY(!memo->Modified());

        memo->Lines()->SaveToFile(copy);
        QCOMPARE(QByteArray::fromStdString(readBytes(copy)), saved);
        {
            const SavedInBackground always;
            memo->Lines()->SaveToFile(copy);
            QCOMPARE(QByteArray::fromStdString(readBytes(copy)), saved);
        }
        memo->Lines()->SaveToFile(source);
        QCOMPARE(QByteArray::fromStdString(readBytes(source)), saved);
        QCOMPARE(QByteArray::fromStdString(ReadTextFile(copy, TMemo::DefaultCapacity())), text);
        QVERIFY(::unlink(copy.c_str()) == 0);
    }

    // A text typed into a file with LF breaks gets LF breaks on disk too;
    // one that came from no file (after New) is written with CR LF.
    void typedLineBreaksFollowTheFile()
    {
        const std::string script = path("script.sh"), note = path("note.txt");
        writeBytes(script, "#!/bin/sh\necho one\n", 0755);
        TForm form("f");
        auto *memo = form.Create<TMemo>(&form, "mm");
        memo->Lines()->LoadFromFile(script);
        QCOMPARE(memo->Lines()->LineBreaks(), TLineBreaks::Lf);
        memo->SetSelStart(memo->GetTextLen());
        QTest::keyClicks(memo->Widget(), "echo two");
        QTest::keyClick(memo->Widget(), Qt::Key_Return);
        memo->Lines()->SaveToFile(script);
        QCOMPARE(readBytes(script), std::string("#!/bin/sh\necho one\necho two\n"));
        struct stat st;
        QVERIFY(::stat(script.c_str(), &st) == 0);
        QCOMPARE(st.st_mode & 07777, mode_t(0755));

        memo->Lines()->Clear();
        QCOMPARE(memo->Lines()->LineBreaks(), TLineBreaks::CrLf);
        QTest::keyClicks(memo->Widget(), "a");
        QTest::keyClick(memo->Widget(), Qt::Key_Return);
        memo->Lines()->SaveToFile(note);
        QCOMPARE(readBytes(note), std::string("a\r\n"));
        ::unlink(script.c_str());
        ::unlink(note.c_str());
    }

    // The writer adds nothing: no final line break, no BOM; with LF breaks
    // only each CR LF becomes LF, also where a CR LF straddles the writer's
    // buffer, and a lone CR stays.
    void writerWritesBytesAsGiven()
    {
        const std::string saved = path("raw.txt");
        using namespace std::string_literals;
        for (std::string bytes : {""s, "a\nb\rc"s, "x\0y"s, "a\r\nb\r"s}) {
            WriteTextFile(saved, bytes.data(), bytes.size());
            QCOMPARE(readBytes(saved), bytes);
        }
        const std::pair<std::string, std::string> lf[] = {
            {"", ""}, {"a\r\nb\r\n", "a\nb\n"}, {"\r", "\r"}, {"a\rb\r\r\n", "a\rb\r\n"}, {"x\0\r\n"s, "x\0\n"s}};
        for (const auto &[bytes, written] : lf) {
            WriteTextFile(saved, bytes.data(), bytes.size(), nullptr, TLineBreaks::Lf);
            QCOMPARE(readBytes(saved), written);
        }
        for (size_t before = (1 << 20) - 2; before <= (1 << 20) + 1; ++before) {
            const std::string bytes = std::string(before, 'x') + "\r\nend\r\n";
            WriteTextFile(saved, bytes.data(), bytes.size(), nullptr, TLineBreaks::Lf);
            QVERIFY(readBytes(saved) == std::string(before, 'x') + "\nend\n");
        }
        // A text in pieces: every cut of each text, also between CR and LF.
        for (const auto &[bytes, written] : lf) {
            for (size_t cut = 0; cut <= bytes.size(); ++cut) {
                const Pieces pieces({bytes.substr(0, cut), "", bytes.substr(cut)});
                WriteTextFile(saved, pieces, nullptr, TLineBreaks::Lf);
                QCOMPARE(readBytes(saved), written);
                WriteTextFile(saved, pieces);
                QCOMPARE(readBytes(saved), bytes);
            }
        }
        const Pieces crAtTheBuffersEnd({std::string((1 << 20) - 1, 'x') + "\r", "\r", "\n"});
        WriteTextFile(saved, crAtTheBuffersEnd, nullptr, TLineBreaks::Lf);
        QVERIFY(readBytes(saved) == std::string((1 << 20) - 1, 'x') + "\r\n");
        QVERIFY(::unlink(saved.c_str()) == 0);
    }

    // Random bytes, weighted towards line breaks, NULs and high bytes,
    // survive a load and a save: exactly when the file has no CR, and apart
    // from its line breaks made CR LF otherwise.
    void randomBytesSurvive()
    {
        std::mt19937 random(20240611);
        const std::string source = path("random.txt"), saved = path("random-saved.txt");
        TForm form("f");
        auto *memo = form.Create<TMemo>(&form, "mm");
        for (int round = 0; round < 150; ++round) {
            std::string raw(random() % 3000, '\0');
            const bool withNul = round % 4 == 0;
            for (char &c : raw) {
                switch (random() % 8) {
                case 0: c = '\r'; break;
                case 1: c = '\n'; break;
                default: c = char(withNul ? random() % 256 : 1 + random() % 255); break;
                }
            }
            if (round % 2) raw.erase(std::remove(raw.begin(), raw.end(), '\r'), raw.end());
            writeBytes(source, raw);
            memo->Lines()->LoadFromFile(source);
            QVERIFY2(memo->Text() == expectedText(raw), qPrintable(QString("round %1").arg(round)));
            memo->Lines()->SaveToFile(saved);
            QVERIFY2(readBytes(saved) == expectedSave(raw), qPrintable(QString("round %1").arg(round)));
        }
        ::unlink(source.c_str());
        ::unlink(saved.c_str());
    }

    // A file with the text the memo already holds changes nothing, not even
    // the modified flag; another text replaces it and clears the flag.
    void loadingTheSameTextKeepsTheMemo()
    {
        const std::string lf = path("same-lf.txt"), cr = path("same-cr.txt"), other = path("other.txt");
        writeBytes(lf, "one\ntwo");
        writeBytes(cr, "one\rtwo");
        writeBytes(other, "three");
        TForm form("f");
        auto *memo = form.Create<TMemo>(&form, "mm");
        memo->Lines()->LoadFromFile(lf);
        memo->SetModified(true);
        memo->Lines()->LoadFromFile(cr);
        QCOMPARE(memo->Text(), std::string("one\r\ntwo"));
        QVERIFY(memo->Modified());
        memo->Lines()->LoadFromFile(other);
        QCOMPARE(memo->Text(), std::string("three"));
        QVERIFY(!memo->Modified());
    }

    // What another program wrote to the file since it was loaded or saved
    // here is kept beside it as NAME~ before a save replaces it, in place of
    // an earlier such copy, and so is a file never loaded or saved here that
    // a save (Save As) replaces; a save over what was loaded or saved here,
    // or to a new file, keeps none.
    void changedOnDiskKeptAsCopy()
    {
        QTemporaryDir folder;
        const std::string base = folder.path().toStdString(), name = base + "/notes.txt", copy = name + "~";
        writeBytes(name, "loaded\r\n", 0640);
        TForm form("f");
        auto *memo = form.Create<TMemo>(&form, "mm");
        memo->Lines()->LoadFromFile(name);
        memo->SetText("mine\r\n");
        memo->Lines()->SaveToFile(name);
        QVERIFY(!FileExists(copy));

        for (const std::string theirs : {"theirs, first\r\n", "theirs, the second\r\n"}) {
            writeBytes(name, theirs, 0640);
            memo->Lines()->SaveToFile(name);
            QCOMPARE(readBytes(name), std::string("mine\r\n"));
            QCOMPARE(readBytes(copy), theirs);
            struct stat st;
            QVERIFY(::stat(copy.c_str(), &st) == 0);
            QCOMPARE(st.st_mode & 07777, mode_t(0640));
            memo->Lines()->SaveToFile(name);
            QCOMPARE(readBytes(copy), theirs);
        }
        QCOMPARE(listing(base), (std::set<std::string>{"notes.txt", "notes.txt~"}));

        const std::string other = base + "/other.txt", fresh = base + "/fresh.txt";
        writeBytes(other, "never seen here");
        memo->Lines()->SaveToFile(other);
        QCOMPARE(readBytes(other), std::string("mine\r\n"));
        QCOMPARE(readBytes(other + "~"), std::string("never seen here"));
        memo->Lines()->SaveToFile(fresh);
        QCOMPARE(readBytes(fresh), std::string("mine\r\n"));
        QVERIFY(!FileExists(fresh + "~"));
    }

    // The reader takes a file in pieces: a line break or a NUL wherever a
    // piece may end (any power of two from 64 KiB to 4 MiB, a byte or two
    // either side) comes out as it would from a file read whole.
    void lineBreaksAcrossPieces_data()
    {
        QTest::addColumn<QByteArray>("mark");
        QTest::addColumn<int>("shift");
        using namespace std::string_literals;
        const std::pair<const char *, std::string> marks[] = {
            {"CR LF", "\r\n"},      {"CR", "\r"},      {"LF", "\n"},
            {"CR CR LF", "\r\r\n"}, {"LF CR", "\n\r"}, {"CR NUL", "\r\0"s},
        };
        for (const auto &[name, mark] : marks)
            for (int shift = -2; shift <= 1; ++shift)
                QTest::addRow("%s at %+d", name, shift) << QByteArray(mark.data(), int(mark.size())) << shift;
    }
    void lineBreaksAcrossPieces()
    {
        QFETCH(QByteArray, mark);
        QFETCH(int, shift);
        std::string raw(4 * 1024 * 1024 + 333, 'x');
        for (size_t i = 60; i < raw.size(); i += 61) raw[i] = '\n';
        for (size_t boundary = 64 * 1024; boundary <= 4 * 1024 * 1024; boundary *= 2)
            raw.replace(boundary + shift, size_t(mark.size()), mark.constData(), size_t(mark.size()));
        const std::string source = path("pieces.txt");
        writeBytes(source, raw);
        const std::string expected = expectedText(raw);
        QVERIFY(ReadTextFile(source, TMemo::DefaultCapacity()) == expected);
        TForm form("f");
        auto *memo = form.Create<TMemo>(&form, "mm");
        memo->Lines()->LoadFromFile(source);
        QVERIFY(memo->Text() == expected);
        // Exactly as large as the text is taken; a byte less is refused.
        QVERIFY(ReadTextFile(source, expected.size()) == expected);
        QVERIFY_THROWS_EXCEPTION(EOutOfCapacity, ReadTextFile(source, expected.size() - 1));
        ::unlink(source.c_str());
    }

    // A text exactly as large as the capacity is loaded, one a byte larger
    // refused, the memo kept: a CR at the file's end counts as the CR LF it
    // becomes, and a file larger than the reader's pieces is held to the
    // capacity in its last one.
    void capacityIsExact_data()
    {
        QTest::addColumn<QByteArray>("file");
        using namespace std::string_literals;
        std::string lines;
        while (lines.size() < 300 * 1000) lines += "a line of text\n";
        auto row = [](const char *name, const std::string &file) {
            QTest::newRow(name) << QByteArray(file.data(), int(file.size()));
        };
        row("empty", "");
        row("LF", "one\ntwo\n");
        row("CR LF", "one\r\ntwo\r\n");
        row("ends in CR", "one\rtwo\r");
        row("only a CR", "\r");
        row("CR CR", "\r\r");
        row("NUL and lone CRs", "a\0\rb\r\0\r"s);
        row("longer than a piece, LF", lines);
        row("longer than a piece, ends in CR", lines + "last\r");
    }
    void capacityIsExact()
    {
        QFETCH(QByteArray, file);
        const std::string raw = file.toStdString(), text = expectedText(raw), name = path("capacity.txt");
        writeBytes(name, raw);
        QVERIFY(ReadTextFile(name, text.size()) == text);
        if (!text.empty()) QVERIFY_THROWS_EXCEPTION(EOutOfCapacity, ReadTextFile(name, text.size() - 1));

        TForm form("f");
        auto *memo = form.Create<TMemo>(&form, "mm");
        for (const std::string &present : {std::string(), std::string("kept\r\n")}) {
            memo->SetText(present);
            memo->SetModified(true);
            {
                CapacityLimit capacity(text.size());
                memo->Lines()->LoadFromFile(name);
            }
            QVERIFY(memo->Text() == text);
            if (text.empty()) continue;
            memo->SetText(present);
            memo->SetModified(true);
            CapacityLimit capacity(text.size() - 1);
            QVERIFY_THROWS_EXCEPTION(EOutOfCapacity, memo->Lines()->LoadFromFile(name));
            QCOMPARE(memo->Text(), present);
            QVERIFY(memo->Modified());
        }
        ::unlink(name.c_str());
    }

    // A file whose size says nothing, as the kernel's own files say 0, is
    // read whole; so is one that grows or shrinks after its size was taken,
    // as far as it goes then, also through rooms smaller than it.
    void fileOfAnotherSizeThanItSays()
    {
        TForm form("f");
        auto *memo = form.Create<TMemo>(&form, "mm");
        const std::string version = readBytes("/proc/version");
        QVERIFY(!version.empty());
        memo->Lines()->LoadFromFile("/proc/version");
        QVERIFY(memo->Text() == expectedText(version));

        const std::string name = path("changing.txt");
        std::string before;
        for (int i = 0; i < 2000; ++i) before += "line " + std::to_string(i) + (i % 7 ? "\n" : "\r");
        const std::string grown = before + "\nmore\n" + before;
        struct Change {
            const char *name;
            std::string after;
        };
        for (const Change &change :
             {Change{"grows", grown}, Change{"shrinks", before.substr(0, 5001)}, Change{"empties", std::string()}}) {
            for (size_t roomBytes : {size_t(4), size_t(1000), size_t(1) << 20}) {
                writeBytes(name, before);
                ChangingFileSink sink(roomBytes, [&] { writeBytes(name, change.after); });
                ReadTextFile(name, SIZE_MAX, sink);
                QVERIFY2(sink.text == expectedText(change.after),
                         qPrintable(QString("%1, rooms of %2").arg(change.name).arg(roomBytes)));
            }
        }
        ::unlink(name.c_str());
    }

    // A new text that shares a long start with the present one, or differs
    // from it only at its start, replaces it whole; one equal to it after
    // its line breaks are normalized changes nothing.
    void textSharingItsStartReplacesTheMemo_data()
    {
        QTest::addColumn<int>("changedAt");
        QTest::addColumn<bool>("sameText");
        QTest::newRow("first byte") << 0 << false;
        QTest::newRow("past a piece") << 1500 * 1000 << false;
        QTest::newRow("before the last line break") << -1 << false;
        QTest::newRow("only line breaks") << -2 << true;
    }
    void textSharingItsStartReplacesTheMemo()
    {
        QFETCH(int, changedAt);
        QFETCH(bool, sameText);
        std::string present;
        for (int line = 0; present.size() < 3 * 1024 * 1024; ++line) present += "line " + std::to_string(line) + "\r\n";
        std::string next = present;
        if (changedAt >= 0) next[size_t(changedAt)] = '#';
        else if (changedAt == -1) next[next.size() - 3] = '#';
        const std::string presentFile = path("present.txt"), nextFile = path("next.txt");
        writeBytes(presentFile, present);
        if (sameText) {
            std::string lf;
            for (char c : present)
                if (c != '\r') lf += c;
            writeBytes(nextFile, lf);
        } else {
            writeBytes(nextFile, next);
        }
        TForm form("f");
        auto *memo = form.Create<TMemo>(&form, "mm");
        memo->Lines()->LoadFromFile(presentFile);
        memo->SetModified(true);
        memo->Lines()->LoadFromFile(nextFile);
        QVERIFY(memo->Text() == next);
        QCOMPARE(memo->Modified(), sameText);
        // A keystroke after the load edits the new text, and what is saved is it.
        memo->SetSelStart(0);
        QTest::keyClick(memo->Widget(), Qt::Key_A);
        QVERIFY(memo->Text() == "a" + next);
        ::unlink(presentFile.c_str());
        ::unlink(nextFile.c_str());
    }

    // A file far larger than the capacity (here mostly a hole, read as NULs,
    // which a text keeps) is refused without taking memory for its size.
    void hugeFileRefusedInBoundedMemory()
    {
        const std::string huge = path("huge.txt");
        const std::string text(1 << 20, 'h');  // then a hole of 6 GiB
        writeBytes(huge, text);
        QVERIFY(::truncate(huge.c_str(), off_t(6) << 30) == 0);

        pid_t child = ::fork();
        if (child == 0) {
            // Allow this process only half a gigabyte more than it has now.
            long pages = 0;
            if (FILE *statm = std::fopen("/proc/self/statm", "r")) {
                if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
                std::fclose(statm);
            }
            rlimit limit;
            limit.rlim_cur = limit.rlim_max = rlim_t(pages) * rlim_t(::sysconf(_SC_PAGESIZE)) + (rlim_t(512) << 20);
            if (pages == 0 || ::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(3);
            try {
                ReadTextFile(huge, size_t(1) << 30);
                ::_exit(1);
            } catch (const EOutOfCapacity &) {
                ::_exit(0);
            } catch (...) {
                ::_exit(2);
            }
        }
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), 0);  // 1: taken, 2: out of memory
        QVERIFY(::unlink(huge.c_str()) == 0);
    }

    // A large text is saved on the writer's own thread: while the file is
    // written, the window goes on being redrawn and a progress window shows,
    // and the file gets the bytes a save at once gives it, from a text kept
    // in many runs.
    void largeSaveShowsProgress()
    {
        std::string file;
        for (int i = 0; file.size() < (size_t(3) << 20); ++i) file += "line " + std::to_string(i) + "\n";
        const std::string source = path("large.txt"), atOnce = path("large-at-once.txt");
        writeBytes(source, file);
        TForm form("f");
        auto *memo = form.Create<TMemo>(&form, "mm");
        form.Widget()->show();
        memo->Lines()->LoadFromFile(source);
        const std::string loaded = memo->Text();
        for (size_t at : {size_t(2000001), size_t(500000), size_t(1000), size_t(7)}) {
            while (loaded[at - 1] == '\r') ++at;  // not inside a line break
            memo->SetSelStart((long long)at);
            QTest::keyClicks(memo->Widget(), "ab");
            QTest::keyClick(memo->Widget(), Qt::Key_Return);
        }
        memo->Lines()->SaveToFile(atOnce);

        progressSeen = false;
        QTimer look;
        QObject::connect(&look, &QTimer::timeout, [] {
            for (QWidget *window : QApplication::topLevelWidgets())
                if (window->isVisible() && window->findChild<QProgressBar *>()) progressSeen = true;
        });
        look.start(1);
        fileSystemCalls.fsync = fsyncOnceProgressSeen;
        {
            const SavedInBackground always;
            memo->Lines()->SaveToFile(source);
        }
        fileSystemCalls = realFileSystemCalls();
        QVERIFY(progressSeen);
        QVERIFY(!memo->Modified());
        // The save's own change of the file is not told as another program's.
        QTest::qWait(100);
        QCOMPARE(memo->NoticeText(), std::string());
        QCOMPARE(readBytes(source), readBytes(atOnce));
        QCOMPARE(readBytes(source).size(), file.size() + 4 * 3);
        for (QWidget *window : QApplication::topLevelWidgets())
            QVERIFY(!(window->isVisible() && window->findChild<QProgressBar *>()));
        ::unlink(source.c_str());
        ::unlink(atOnce.c_str());
    }

    void failures_data()
    {
        QTest::addColumn<Failure>("failure");
        QTest::addColumn<Action>("action");
        QTest::addColumn<QString>("message");  // %1 is the file's name
        QTest::addColumn<bool>("inBackground");
        // Each save also on the writer's own thread, with its progress window.
        auto row = [](const char *name, Failure failure, Action action, const QString &message) {
            QTest::newRow(name) << failure << action << message << false;
            if (action == Action::Save)
                QTest::newRow((std::string(name) + ", in the background").c_str())
                    << failure << action << message << true;
        };
        const QString noFile = "No such file or directory";
        row("load missing", Failure::Missing, Action::Load, "Cannot open file \"%1\". " + noFile);
        row("load empty name", Failure::EmptyName, Action::Load, "Cannot open file \"\". " + noFile);
        row("save empty name", Failure::EmptyName, Action::Save, "Cannot create file \"\". " + noFile);
        row("load directory", Failure::Directory, Action::Load, "Cannot open file \"%1\". Is a directory");
        row("save directory", Failure::Directory, Action::Save, "Cannot create file \"%1\". Is a directory");
        row("load FIFO", Failure::Fifo, Action::Load, "Cannot open file \"%1\". Not a regular file");
        row("load /dev/zero", Failure::DevZero, Action::Load, "Cannot open file \"%1\". Not a regular file");
        row("save FIFO without reader", Failure::Fifo, Action::Save,
            "Cannot create file \"%1\". No such device or address");
        const QString busy = SysErrorMessage(EWOULDBLOCK).c_str();
        row("load locked", Failure::Locked, Action::Load, "Cannot open file \"%1\". " + busy);
        row("save locked", Failure::Locked, Action::Save, "Cannot create file \"%1\". " + busy);
        row("load missing folder", Failure::MissingFolder, Action::Load, "Cannot open file \"%1\". " + noFile);
        row("save missing folder", Failure::MissingFolder, Action::Save, "Cannot create file \"%1\". " + noFile);
        row("save read-only", Failure::ReadOnly, Action::Save, "Cannot create file \"%1\". Permission denied");
        row("save /dev/full", Failure::DevFull, Action::Save, "Stream write error");
        row("save over file-size limit", Failure::FileSizeLimit, Action::Save,
            "Stream write error. \"%1\" could not be written: " + QString(SysErrorMessage(EFBIG).c_str()));
        row("load over capacity", Failure::OverCapacity, Action::Load, "Text exceeds memo capacity");
        row("load over capacity by line breaks", Failure::OverCapacityByBreaks, Action::Load,
            "Text exceeds memo capacity");
    }

    // Each failure names the file and the reason, leaves the memo as it was
    // (text and modified flag, also when saved the way the Save command
    // does), leaves a file there as it was and no new file in its folder.
    void failures()
    {
        QFETCH(Failure, failure);
        QFETCH(Action, action);
        QFETCH(QString, message);
        QFETCH(bool, inBackground);
        std::unique_ptr<SavedInBackground> background;
        if (inBackground) background = std::make_unique<SavedInBackground>();

        QTemporaryDir folder;
        const std::string base = folder.path().toStdString();
        std::string name = base + "/file.txt";
        const std::string oldContent = "former\r\ncontent\r\n";
        std::unique_ptr<LockHolder> lock;
        std::unique_ptr<FileSizeLimit> sizeLimit;
        std::unique_ptr<CapacityLimit> capacity;
        switch (failure) {
        case Failure::Missing: break;
        case Failure::EmptyName: name.clear(); break;
        case Failure::Directory: QVERIFY(::mkdir(name.c_str(), 0755) == 0); break;
        case Failure::Fifo: QVERIFY(::mkfifo(name.c_str(), 0644) == 0); break;
        case Failure::DevZero: name = "/dev/zero"; break;
        case Failure::Locked:
            writeBytes(name, oldContent);
            lock = std::make_unique<LockHolder>(name);
            QVERIFY(lock->locked());
            break;
        case Failure::MissingFolder: name = base + "/missing/file.txt"; break;
        case Failure::ReadOnly: writeBytes(name, oldContent, 0444); break;
        case Failure::DevFull: name = "/dev/full"; break;
        case Failure::FileSizeLimit:
            writeBytes(name, oldContent);
            sizeLimit = std::make_unique<FileSizeLimit>(1000);
            break;
        case Failure::OverCapacity:
            writeBytes(name, std::string(40, 'x'));
            capacity = std::make_unique<CapacityLimit>(30);
            break;
        case Failure::OverCapacityByBreaks:
            writeBytes(name, std::string(20, '\n'));  // 20 bytes, 40 in the memo
            capacity = std::make_unique<CapacityLimit>(30);
            break;
        }
        if (failure != Failure::DevFull && failure != Failure::DevZero)
            QCOMPARE(FileExists(name), failure == Failure::Locked || failure == Failure::ReadOnly ||
                                           failure == Failure::FileSizeLimit || failure >= Failure::OverCapacity);
        const std::set<std::string> before = listing(base);

        PaneFixture side;
        TMemo *memo = side.memo;
        // Larger than the file-size limit, within the lowered capacity.
        const std::string text = failure == Failure::FileSizeLimit ? std::string(5000, 't') : "memo text\r\n";
        memo->SetText(text);
        memo->SetModified(true);

        QString raised;
        try {
            if (action == Action::Load) memo->Lines()->LoadFromFile(name);
            else side.pane->SaveMemo(name);
        } catch (const Exception &e) {
            raised = QString::fromStdString(e.what());
        }
        sizeLimit.reset();
        // A file never read here is kept beside it before it is written.
        std::set<std::string> after = before;
        if (failure == Failure::FileSizeLimit) after.insert(name.substr(base.size() + 1) + "~");
        QCOMPARE(raised, message.contains("%1") ? message.arg(QString::fromStdString(name)) : message);
        // The reader itself refuses the text, before the memo sees it.
        if (capacity) QVERIFY_THROWS_EXCEPTION(EOutOfCapacity, ReadTextFile(name, TMemo::Capacity()));
        QCOMPARE(memo->Text(), text);
        QVERIFY(memo->Modified());
        QCOMPARE(listing(base), after);
        if (failure == Failure::Locked || failure == Failure::ReadOnly || failure == Failure::FileSizeLimit)
            QCOMPARE(readBytes(name), oldContent);
        if (failure == Failure::ReadOnly) QVERIFY(::chmod(name.c_str(), 0644) == 0);
    }
};

PAIRPAD_TEST_MAIN(TestTextFiles)
#include "test_textfiles.moc"
