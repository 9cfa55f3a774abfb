// The journal of a text read from its file on demand, which no one holds
// whole: a real file in a temporary folder, made large and sparse, edited
// through a text view. The journal keeps the edits and the file's identity,
// and the hash of its text, taken by the journal's thread; nothing copies
// the file into memory. After a crash the edits come back onto the file as
// it was, onto its clone where the file changed and one could be made, and
// else only the edits.
#include "disk.h"
#include "failing_allocations.h"
#include "fake_file_sources.h"
#include "journal_folder.h"
#include "journal_encoder.h"
#include "journal_replay.h"
#include "journal_salvage.h"
#include "memo_journal.h"
#include "text_view.h"
#include "textfile.h"

#include <QTemporaryDir>
#include <QTest>

#include <linux/fs.h>
#include <sys/ioctl.h>

#include <atomic>
#include <random>
#include <thread>

namespace {

// The file read on demand, telling how many bytes each thread read of it;
// its bytes from `gate` on are read by other threads only once the test
// opens it.
class RecordingSource : public FdFileSource {
public:
    explicit RecordingSource(const std::string &name) : FdFileSource(name) {}
    size_t ReadAt(uint64_t offset, char *out, size_t bytes) const override
    {
        while (offset + bytes > gate && std::this_thread::get_id() != main_) std::this_thread::yield();
        const size_t got = FdFileSource::ReadAt(offset, out, bytes);
        (std::this_thread::get_id() == main_ ? onMain : elsewhere) += got;
        return got;
    }
    mutable std::atomic<uint64_t> onMain{0}, elsewhere{0};
    std::atomic<uint64_t> gate{UINT64_MAX};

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

    // Takes back the one journal a crash left into the pane, as a memo does.
    TRecovered recoverInto(Pane &pane, TLostText::Kept &kept, TLineBreaks &breaks, JournalHeader &header)
    {
        std::vector<FoundJournal> found = FindJournals(folder(), "t");
        if (found.size() != 1 || ReadJournalHeader(found[0].data, found[0].bytes, header) != JournalRefusal::None) {
            QTest::qFail("not one journal with its header", __FILE__, __LINE__);
            return TRecovered::Untitled;
        }
        kept = MemoJournal::WhatIsKept(found[0], header);
        FileStamp now;
        return pane.journal.Recover(std::move(found[0]), header, breaks, now);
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
        QTest::addColumn<quint64>("size");
        const quint64 big = quint64(256) << 20, small = quint64(64) << 10;
        QTest::newRow("file as it was") << QByteArray() << big;
        QTest::newRow("file changed") << QByteArray("TWO") << big;
        // Within the bound, a copy is kept where no clone can be made.
        QTest::newRow("small file changed") << QByteArray("TWO") << small;
    }
    void editsComeBack()
    {
        QFETCH(QByteArray, change);
        QFETCH(quint64, size);
        const bool clones = canClone(dir.path().toStdString());
        const bool kept = clones || size <= (1 << 20);
        if (!change.isEmpty() && !kept) qInfo("%s", "no clone on this file system: only the edits come back");
        // A file most of which is a hole: lines first, NULs after.
        const std::string file = path("big.txt");
        const std::string head = "one\ntwo\nthree\n";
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
            if (size > (uint64_t(1) << 20)) QVERIFY(source->onMain < size);
            QVERIFY(text->HeldBytes() < (size_t(1) << 20));
            QVERIFY(peakResident() - peakBefore < (uint64_t(64) << 20));
            QVERIFY(journalBytes < 4096);
        }  // ended as a crash ends it
        if (!change.isEmpty()) writeBytes(file, change.toStdString());

        Pane next;
        TLostText::Kept whatIsKept = TLostText::Kept::Untitled;
        TLineBreaks breaks = TLineBreaks::CrLf;
        JournalHeader header;
        const TRecovered recovered = recoverInto(next, whatIsKept, breaks, header);
        const TextStorage &text = next.view.Text();
        if (change.isEmpty() || kept) {
            QCOMPARE(whatIsKept, change.isEmpty() ? TLostText::Kept::AsTheFileWas : TLostText::Kept::WholeText);
            QCOMPARE(recovered, change.isEmpty() ? TRecovered::OntoFile : TRecovered::WholeText);
            // Only a copy within the bound is read whole.
            QCOMPARE(bool(text.OnDemandFile()), change.isEmpty() || clones);
            QCOMPARE(text.Copy(0, 20), std::string("ABone\r\nZtwo\r\nthree\r\n"));
            QCOMPARE(uint64_t(text.LengthBytes()), header.textBytes + 3);
            QCOMPARE(breaks, TLineBreaks::Lf);
            // Not modified by the recovery: edits go on being kept.
            next.type(0, "C");
            QCOMPARE(text.Copy(0, 3), std::string("CAB"));
        } else {
            QCOMPARE(whatIsKept, TLostText::Kept::EditsOnly);
            QCOMPARE(recovered, TRecovered::InsertedText);
            QCOMPARE(text.Copy(0, text.LengthBytes()), std::string("AB\r\nZ"));
        }
    }

    // Edits made while the text holds only the part of the file counted so
    // far, the rest coming after all of them, and edits after: replayed onto
    // the whole file's text, they give the text as it stood.
    void editsWhileCounted()
    {
        const std::string file = path("counted.txt");
        std::string lines;
        while (lines.size() < (size_t(8) << 20)) lines += "line " + std::to_string(lines.size()) + "\n";
        writeBytes(file, lines);
        auto source = std::make_shared<RecordingSource>(file);
        source->gate = (uint64_t(1) << 20) + 1;
        std::string expected = NormalizeLineBreaks(lines.data(), lines.size());
        {
            Pane pane;
            auto text = std::make_shared<TextStorage>();
            text->ReadOnDemand(source, {size_t(1) << 20, size_t(64) << 10, size_t(1) << 20, 4096});
            // Opened however the test ends: the threads that read wait for it.
            struct Opens {
                RecordingSource &source;
                ~Opens() { source.gate = UINT64_MAX; }
            } opens{*source};
            text->OnDemandIndex()->Start(1);
            while (!text->TakeInCounted()) std::this_thread::yield();
            pane.view.SetText(text);
            pane.view.MarkSaved();
            pane.journal.SetBase(file, StampOf(file), TLineBreaks::Lf);
            const size_t known = text->LengthBytes();
            QVERIFY(known > 0 && known < expected.size());
            pane.type(3, "typed");
            expected.insert(3, "typed");
            pane.view.SetSelection(known + 4, known + 5);  // the last byte counted so far
            pane.view.DeleteSelection();
            expected.erase(known + 4, 1);
            source->gate = UINT64_MAX;
            while (!text->LineCountExact()) {
                text->TakeInCounted();
                std::this_thread::yield();
            }
            QCOMPARE(text->Copy(0, text->LengthBytes()), expected);
            // The view shown what came (as the pane that counts shows it),
            // its text still not saved.
            pane.view.SetText(text);
            pane.view.ForgetSavePoint();
            pane.type(text->LengthBytes(), "end");
            expected += "end";
            JournalHeader header;
            size_t bytes = 0;
            QVERIFY(hashedJournal(header, bytes));
        }
        Pane next;
        TLostText::Kept kept = TLostText::Kept::Untitled;
        TLineBreaks breaks = TLineBreaks::CrLf;
        JournalHeader header;
        QCOMPARE(recoverInto(next, kept, breaks, header), TRecovered::OntoFile);
        QCOMPARE(next.view.Text().Copy(0, next.view.LengthBytes()), expected);
    }

    // An edit the journal missed cannot be made good by a snapshot of a
    // text read on demand: the journal is given up, told once, and none is
    // kept until the text is back at its base.
    void aMissedEditGivesTheJournalUp()
    {
        const std::string file = path("missed.txt");
        writeBytes(file, "one\ntwo\n");
        QVERIFY(::truncate(file.c_str(), off_t(64) << 20) == 0);
        std::vector<std::string> told;
        MemoJournal::onFailed = [&](const std::string &reason) { told.push_back(reason); };
        Pane pane;
        auto text = std::make_shared<TextStorage>();
        text->ReadOnDemand(std::make_shared<FdFileSource>(file));
        CountAll(*text->OnDemandIndex(), 2);
        text->TakeInCounted();
        pane.view.SetText(text);
        pane.view.MarkSaved();
        pane.journal.SetBase(file, StampOf(file), TLineBreaks::Lf);
        pane.type(0, "A");
        JournalHeader header;
        size_t bytes = 0;
        QVERIFY(hashedJournal(header, bytes));
        const uint64_t peakBefore = peakResident();
        failing::failFrom = 0;
        pane.journal.Edit(TextEdit{1, 0, 1});
        failing::failFrom = -1;
        pane.journal.EditDone();
        pane.type(1, "B");
        QTRY_COMPARE(told.size(), size_t(1));
        QVERIFY2(told[0].find("on demand") != std::string::npos, told[0].c_str());
        auto journals = [&] {
            size_t count = 0;
            for (const std::string &name : listing(folder())) count += name.find(".journal") != std::string::npos;
            return count;
        };
        QTRY_COMPARE(journals(), size_t(0));
        QVERIFY(peakResident() - peakBefore < (uint64_t(32) << 20));
        // Back at the text as loaded, a journal is kept again.
        pane.view.Undo();
        pane.view.Undo();
        QVERIFY(pane.view.AtSavePoint());
        pane.type(0, "C");
        QTRY_COMPARE(journals(), size_t(1));
        MemoJournal::onFailed = nullptr;
    }

    // The edits of a journal of a base read on demand, without the base,
    // as of the same journal of a base held in memory: what was put in, a
    // break for each stretch of the base between, for random edit scripts.
    void editsWithoutTheBase()
    {
        std::mt19937 random(28);
        for (int script = 0; script < 200; ++script) {
            const size_t baseLength = random() % 40;
            JournalHeader held;
            held.base = JournalBase::File;
            held.sizeBytes = baseLength;
            held.path = "/base";
            JournalHeader onDemand = held;
            onDemand.readOnDemand = true;
            onDemand.textBytes = baseLength;
            JournalEncoder heldJournal(held), onDemandJournal(onDemand);
            size_t length = baseLength;
            for (int step = 0, steps = 1 + int(random() % 12); step < steps; ++step) {
                for (int edit = 0, edits = 1 + int(random() % 3); edit < edits; ++edit) {
                    const size_t at = random() % (length + 1);
                    if (random() % 3 && length) {
                        const size_t count = std::min<size_t>(length - at, 1 + random() % 5);
                        heldJournal.Erase(at, count);
                        onDemandJournal.Erase(at, count);
                        length -= count;
                    } else {
                        const std::string bytes(1 + random() % 4, char('a' + random() % 26));
                        heldJournal.Insert(at, bytes.data(), bytes.size());
                        onDemandJournal.Insert(at, bytes.data(), bytes.size());
                        length += bytes.size();
                    }
                }
                heldJournal.EndStep(length);
                onDemandJournal.EndStep(length - baseLength);
            }
            TextStorage fromHeld, fromOnDemand;
            bool heldWhole = false, onDemandWhole = false;
            const JournalReplay heldReplay =
                SalvageJournal(heldJournal.Bytes().data(), heldJournal.Bytes().size(), fromHeld, heldWhole);
            const JournalReplay onDemandReplay = SalvageJournal(
                onDemandJournal.Bytes().data(), onDemandJournal.Bytes().size(), fromOnDemand, onDemandWhole);
            QCOMPARE(onDemandReplay.stop, ReplayStop::End);
            QCOMPARE(onDemandReplay.steps, heldReplay.steps);
            QCOMPARE(fromOnDemand.Copy(0, fromOnDemand.LengthBytes()), fromHeld.Copy(0, fromHeld.LengthBytes()));
            QCOMPARE(onDemandWhole, heldWhole);
        }
        // A base of 20 GB is never held for it.
        JournalHeader huge;
        huge.base = JournalBase::File;
        huge.readOnDemand = true;
        huge.sizeBytes = huge.textBytes = uint64_t(20) << 30;
        JournalEncoder journal(huge);
        journal.Insert(size_t(10) << 30, "x", 1);
        journal.Erase(size_t(15) << 30, 2);
        journal.Insert(size_t(15) << 30, "yz", 2);
        journal.EndStep(1);
        TextStorage salvaged;
        bool whole = true;
        SalvageJournal(journal.Bytes().data(), journal.Bytes().size(), salvaged, whole);
        QCOMPARE(salvaged.Copy(0, salvaged.LengthBytes()), std::string("x\r\nyz"));
        QVERIFY(!whole);
    }
};

QTEST_MAIN(TestJournalOnDemand)
#include "test_journal_on_demand.moc"
