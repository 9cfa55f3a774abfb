// The journal of a text read from its file on demand, which no one holds
// whole: a real file in a temporary folder, made large and sparse, edited
// through a text view. The journal keeps the edits and the file's identity,
// and the hash of its text, taken by the journal's thread; nothing copies
// the file into memory. After a crash the edits come back onto the file as
// it was, onto its clone where the file changed and one could be made, and
// else only the edits.
#include "disk.h"
#include "fake_file_sources.h"
#include "journal_folder.h"
#include "journal_replay.h"
#include "memo_journal.h"
#include "text_view.h"
#include "textfile.h"

#include <QTemporaryDir>
#include <QTest>

#include <linux/fs.h>
#include <sys/ioctl.h>

#include <atomic>
#include <thread>

namespace {

// The file read on demand, telling how many bytes each thread read of it.
class RecordingSource : public FdFileSource {
public:
    explicit RecordingSource(const std::string &name) : FdFileSource(name) {}
    size_t ReadAt(uint64_t offset, char *out, size_t bytes) const override
    {
        const size_t got = FdFileSource::ReadAt(offset, out, bytes);
        (std::this_thread::get_id() == main_ ? onMain : elsewhere) += got;
        return got;
    }
    mutable std::atomic<uint64_t> onMain{0}, elsewhere{0};

private:
    std::thread::id main_ = std::this_thread::get_id();
};

// A view and its journal, wired as a memo wires them.
struct Pane {
    TextView view;
    MemoJournal journal{view};
    Pane()
    {
        journal.SetTag("t");
        view.onTextEdit = [this](const TextEdit &edit) { journal.Edit(edit); };
        view.onEdited = [this] { journal.EditDone(); };
    }
    void type(size_t at, const char *bytes)
    {
        view.SetSelection(at, at);
        view.ReplaceSelection(bytes, strlen(bytes));
    }
};

// The process's peak of memory held, in bytes.
uint64_t peakResident()
{
    const std::string status = readBytes("/proc/self/status");
    const size_t at = status.find("VmHWM:");
    return at == std::string::npos ? 0 : std::stoull(status.substr(at + 6)) << 10;
}

bool canClone(const std::string &folder)
{
    const std::string from = folder + "/clone-from", to = folder + "/clone-to";
    writeBytes(from, "x");
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC), out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    const bool cloned = in >= 0 && out >= 0 && ioctl(out, FICLONE, in) == 0;
    ::close(in);
    ::close(out);
    ::unlink(from.c_str());
    ::unlink(to.c_str());
    return cloned;
}

}  // namespace

class TestJournalOnDemand : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    std::string path(const char *name) const { return dir.filePath(name).toStdString(); }
    std::string folder() const { return path("journals"); }

    // The one journal in the folder and its header, once its thread hashed the base.
    bool hashedJournal(JournalHeader &header, size_t &bytes)
    {
        for (int wait = 0; wait < 500; ++wait, QTest::qWait(20)) {
            for (const std::string &name : listing(folder())) {
                if (name.size() < 8 || name.compare(name.size() - 8, 8, ".journal") != 0) continue;
                const std::string data = readBytes(folder() + "/" + name);
                bytes = data.size();
                if (ReadJournalHeader(data.data(), data.size(), header) == JournalRefusal::None && header.hashed)
                    return true;
            }
        }
        return false;
    }

private slots:
    void init()
    {
        QDir(QString::fromStdString(folder())).removeRecursively();
        MemoJournal::SetFolder(folder());
        MemoJournal::SetReadOnDemandFrom(0);
    }
    void cleanupTestCase() { MemoJournal::SetFolder(""); }

    void editsComeBack_data()
    {
        QTest::addColumn<QByteArray>("change");  // empty: the file left as it was
        QTest::newRow("file as it was") << QByteArray();
        QTest::newRow("file changed") << QByteArray("TWO");
    }
    void editsComeBack()
    {
        QFETCH(QByteArray, change);
        const bool clones = canClone(dir.path().toStdString());
        if (!change.isEmpty() && !clones) qInfo("%s", "no clone on this file system: only the edits come back");
        // A file of 256 MiB, most of it a hole: lines first, NULs after.
        const std::string file = path("big.txt");
        const std::string head = "one\ntwo\nthree\n";
        const uint64_t size = uint64_t(256) << 20;
        writeBytes(file, head);
        QVERIFY(::truncate(file.c_str(), off_t(size)) == 0);
        const FileStamp stamp = StampOf(file);
        auto source = std::make_shared<RecordingSource>(file);
        MemoJournal::SetBaseCopyLimit(1 << 20);
        {
            Pane pane;
            auto text = std::make_shared<TextStorage>();
            text->ReadOnDemand(source);
            CountAll(*text->OnDemandIndex(), 4);
            text->TakeInCounted();
            pane.view.SetText(text);
            pane.view.MarkSaved();
            const uint64_t peakBefore = peakResident();
            pane.journal.SetBase(file, stamp, TLineBreaks::Lf);
            pane.type(0, "AB");
            pane.type(7, "Z");
            JournalHeader header;
            size_t journalBytes = 0;
            QVERIFY2(hashedJournal(header, journalBytes), "the base is never hashed");
            QCOMPARE(header.base, JournalBase::File);
            QVERIFY(header.readOnDemand);
            QCOMPARE(header.inode, uint64_t(stamp.inode));
            QCOMPARE(header.sizeBytes, size);
            const std::string whole = NormalizeLineBreaks(head.data(), head.size());
            QCOMPARE(header.textBytes, uint64_t(whole.size() + size - head.size()));
            // The hash is the journal thread's, through the text's source:
            // the file was read whole twice off the pane's thread, counted
            // and hashed, and never on it.
            QVERIFY(source->elsewhere >= 2 * size);
            QVERIFY(source->onMain < size);
            QVERIFY(text->HeldBytes() < (size_t(1) << 20));
            QVERIFY(peakResident() - peakBefore < size / 4);
            QVERIFY(journalBytes < 4096);
        }  // ended as a crash ends it
        if (!change.isEmpty()) writeBytes(file, change.toStdString());

        Pane next;
        std::vector<FoundJournal> found = FindJournals(folder(), "t");
        QCOMPARE(found.size(), size_t(1));
        JournalHeader header;
        QCOMPARE(ReadJournalHeader(found[0].data, found[0].bytes, header), JournalRefusal::None);
        TLineBreaks breaks = TLineBreaks::CrLf;
        FileStamp now;
        const TLostText::Kept kept = MemoJournal::WhatIsKept(found[0], header);
        const TRecovered recovered = next.journal.Recover(std::move(found[0]), header, breaks, now);
        const TextStorage &text = next.view.Text();
        if (change.isEmpty() || clones) {
            QCOMPARE(kept, change.isEmpty() ? TLostText::Kept::AsTheFileWas : TLostText::Kept::WholeText);
            QCOMPARE(recovered, change.isEmpty() ? TRecovered::OntoFile : TRecovered::WholeText);
            QVERIFY(text.OnDemandSource());
            QCOMPARE(text.Copy(0, 20), std::string("ABone\r\nZtwo\r\nthree\r\n"));
            QCOMPARE(uint64_t(text.LengthBytes()), header.textBytes + 3);
            QCOMPARE(breaks, TLineBreaks::Lf);
        } else {
            QCOMPARE(kept, TLostText::Kept::EditsOnly);
            QCOMPARE(recovered, TRecovered::InsertedText);
            QCOMPARE(text.Copy(0, text.LengthBytes()), std::string("AB\r\nZ"));
        }
    }
};

QTEST_MAIN(TestJournalOnDemand)
#include "test_journal_on_demand.moc"
