// Saving a text read on demand: a load and a save give back what a save of
// the same text held in memory writes, byte for byte; the stretches the
// file already holds go to the new one as they are; and the file written in
// place or replaced under the text that reads it.
#include "disk.h"
#include "exceptions.h"
#include "fake_file_sources.h"
#include "progress_work.h"
#include "stored_chunks.h"
#include "testmain.h"
#include "text_storage.h"
#include "textfile.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <thread>

namespace {

// Chunks of 256 bytes, so that a few lines span several.
const FileBlockSizes tinySizes{256, 64, 1024, 64};

// A file read on demand as a pane reads it, counted whole, with the line
// breaks a load of it into memory answers.
struct OnDemandText {
    OnDemandText(const std::string &name, bool fake, const FileBlockSizes &sizes = tinySizes)
    {
        ReadTextFile(name, SIZE_MAX, &breaks);
        if (fake) source = fakeSource = std::make_shared<FakeSource>(readBytes(name));
        else source = std::make_shared<FdFileSource>(name);
        text.ReadOnDemand(source, sizes);
        CountAll(*text.OnDemandIndex(), 2);
        text.TakeInCounted();
    }
    std::string held() const { return text.Copy(0, text.LengthBytes()); }
    // A new line in the middle, in place of a few bytes, and a lone CR typed
    // where the last chunk begins, before a stretch of the file.
    void editMiddle()
    {
        const FileLineIndex &index = *text.OnDemandIndex();
        if (index.Chunks() > 2) text.Insert(size_t(index.ChunkStart(index.Chunks() - 1).textOffset), "\r", 1);
        const size_t at = text.LineStart(text.LineCount() / 2);
        text.Erase(at, 3);
        text.Insert(at, "an edited line\r\n", 16);
    }

    std::shared_ptr<const FileSource> source;
    std::shared_ptr<FakeSource> fakeSource;  // where the source is not a file
    TextStorage text;
    TLineBreaks breaks = TLineBreaks::CrLf;
};

// The bytes a text hands the writer as stretches of the file to copy as
// they are.
uint64_t copiedBytes(const TextChunks &text)
{
    uint64_t copied = 0;
    text.ForEachPart([](const char *, size_t) { return true; },
                     [&](const FileStretch &stretch) {
                         if (!stretch.asText) copied += stretch.bytes;
                         return true;
                     });
    return copied;
}

std::string linesOf(size_t lines, const std::string &lineBreak)
{
    std::string out;
    for (size_t i = 0; i < lines; ++i) out += "line number " + std::to_string(i) + lineBreak;
    return out;
}

}  // namespace

class TestStreamSave : public QObject {
    Q_OBJECT

private slots:
    // A folder of its own for each case.
    void init()
    {
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
    }

    void loadAndSave_data()
    {
        QTest::addColumn<std::string>("bytes");
        QTest::addColumn<bool>("allCopied");  // unedited, every byte goes as a stretch
        std::string lone = linesOf(30, "\r\n");
        lone.insert(400, "\n");
        const struct {
            const char *name;
            std::string bytes;
            bool allCopied;
        } files[] = {
            {"CR LF", linesOf(60, "\r\n"), true},
            {"LF", linesOf(60, "\n"), true},
            {"lone CR", linesOf(60, "\r"), false},
            {"mixed", linesOf(20, "\r\n") + linesOf(20, "\n") + linesOf(20, "\r") + "\r\n\n\r\r\n", false},
            {"CR LF with one lone LF", lone, false},
            {"empty", "", true},
            {"no final break, CR LF", linesOf(40, "\r\n") + "last", true},
            {"no final break, LF", linesOf(40, "\n") + "last", true},
            {"a final lone CR", linesOf(40, "\r\n") + "last\r", false},
            {"NUL and high bytes", linesOf(20, "\n") + std::string("a\0b\xff\xfe", 5) + linesOf(20, "\n"), true},
        };
        for (const auto &file : files) QTest::newRow(file.name) << file.bytes << file.allCopied;
    }

    // Unedited and with a line edited in the middle, from a file open here
    // and from a source that is not (its stretches read as text), the save
    // writes what a save of the text held in memory writes. Unedited, the
    // file comes back as it was where its breaks are all CR LF or all LF,
    // every byte of it copied; edited, all but the chunks the edit touches.
    void loadAndSave()
    {
        QFETCH(std::string, bytes);
        QFETCH(bool, allCopied);
        const std::string in = path("in.txt"), streamed = path("streamed.txt"), held = path("held.txt");
        writeBytes(in, bytes);
        for (bool fake : {false, true})
            for (bool edited : {false, true}) {
                OnDemandText text(in, fake);
                if (edited) text.editMiddle();
                const std::string shown = text.held();
                const StoredChunks chunks(text.text, text.breaks);
                QCOMPARE(chunks.Size(), shown.size());
                WriteTextFile(streamed, chunks, nullptr, text.breaks);
                WriteTextFile(held, shown.data(), shown.size(), nullptr, text.breaks);
                QCOMPARE(readBytes(streamed), readBytes(held));
                if (!edited && allCopied) QCOMPARE(readBytes(streamed), bytes);
                if (fake || !allCopied || bytes.empty()) continue;
                const uint64_t copied = copiedBytes(chunks);
                if (edited) QVERIFY2(copied + 2 * tinySizes.chunkBytes >= bytes.size(), std::to_string(copied).c_str());
                else QCOMPARE(copied, uint64_t(bytes.size()));
            }
    }

    void inPlace_data()
    {
        QTest::addColumn<std::string>("lineBreak");
        QTest::newRow("LF") << std::string("\n");
        QTest::newRow("CR LF") << std::string("\r\n");
        QTest::newRow("lone CR") << std::string("\r");
    }

    // A hard-linked file is written in place: the stretches of its own that
    // the text keeps come from its old content, not from the bytes being
    // overwritten, also when the edit moves them further on.
    void inPlace()
    {
        QFETCH(std::string, lineBreak);
        const std::string name = path("linked.txt"), other = path("other-name.txt"), held = path("held.txt");
        std::string bytes = linesOf(150000, lineBreak);  // a few MiB: several chunks and buffers
        writeBytes(name, bytes);
        QVERIFY(::link(name.c_str(), other.c_str()) == 0);
        struct stat before;
        QVERIFY(::stat(name.c_str(), &before) == 0);
        {
            OnDemandText text(name, false, FileBlockSizes());
            text.text.Insert(0, "a first line, inserted\r\n", 24);
            text.editMiddle();
            const std::string shown = text.held();
            WriteTextFile(held, shown.data(), shown.size(), nullptr, text.breaks);
            const StoredChunks chunks(text.text, text.breaks);
            WriteTextFile(name, chunks, nullptr, text.breaks);
        }
        struct stat after;
        QVERIFY(::stat(name.c_str(), &after) == 0);
        QCOMPARE(after.st_ino, before.st_ino);
        QCOMPARE(after.st_nlink, nlink_t(2));
        QVERIFY(readBytes(name) == readBytes(held));
        QVERIFY(readBytes(other) == readBytes(held));
        QVERIFY(listed() == (std::set<std::string>{"held.txt", "linked.txt", "other-name.txt"}));
    }

    // A save to the file the text reads replaces it by rename: the text
    // goes on reading the old file through its descriptor, so it shows what
    // it showed, also where its cache must read the file again, and saves
    // the same again.
    void replacedUnderTheText()
    {
        const std::string name = path("replaced.txt"), held = path("held.txt");
        writeBytes(name, linesOf(300, "\r\n") + linesOf(300, "\n"));
        OnDemandText text(name, false);
        text.editMiddle();
        const std::string shown = text.held();
        WriteTextFile(held, shown.data(), shown.size(), nullptr, text.breaks);
        for (int save = 0; save < 2; ++save) {
            WriteTextFile(name, StoredChunks(text.text, text.breaks), nullptr, text.breaks);
            QCOMPARE(readBytes(name), readBytes(held));
            QCOMPARE(text.held(), shown);
        }
    }

    // A file cut short since it was counted fails the save, the old file
    // kept, and never writes other bytes as the text's.
    void fileCutShort_data()
    {
        QTest::addColumn<bool>("fake");
        QTest::newRow("file open here") << false;
        QTest::newRow("other source") << true;
    }
    void fileCutShort()
    {
        QFETCH(bool, fake);
        const std::string name = path("cut.txt"), out = path("out.txt");
        const std::string bytes = linesOf(100, "\r\n") + linesOf(100, "\n");
        writeBytes(name, bytes);
        writeBytes(out, "old");
        OnDemandText text(name, fake);
        if (fake) text.fakeSource->Truncate(bytes.size() / 2);
        else QVERIFY(::truncate(name.c_str(), off_t(bytes.size() / 2)) == 0);
        std::string raised;
        try {
            WriteTextFile(out, StoredChunks(text.text, text.breaks), nullptr, text.breaks);
        } catch (const EWriteError &e) {
            raised = e.what();
        }
        QCOMPARE(raised, "Stream write error. The text for \"" + out +
                             "\" could not be read from its file: " + SysErrorMessage(ENODATA));
        QCOMPARE(readBytes(out), std::string("old"));
        QVERIFY(listed() == (std::set<std::string>{"cut.txt", "out.txt"}));
    }

    // A text whose count is not done cannot be saved yet: the save waits,
    // the window shown and the event loop going on, while a timer takes in
    // the count, and starts once the text is whole.
    void saveWaitsForTheCount()
    {
        const std::string name = path("counted.txt"), out = path("out.txt");
        const std::string bytes = linesOf(2000, "\n");
        writeBytes(name, bytes);
        auto source = std::make_shared<HeldSource>(bytes);
        TextStorage text;
        text.ReadOnDemand(source, tinySizes);
        {
            std::string raised;
            try {
                StoredChunks early(text, TLineBreaks::Lf);
            } catch (const EWriteError &e) {
                raised = e.what();
            }
            QVERIFY2(raised.rfind("Stream write error. The text could not be read whole", 0) == 0, raised.c_str());
        }
        text.OnDemandIndex()->Start(1);
        QTimer takeIn;
        QObject::connect(&takeIn, &QTimer::timeout, [&] { text.TakeInCounted(); });
        takeIn.start(5);
        bool windowSeen = false;
        QTimer look;
        QObject::connect(&look, &QTimer::timeout, [&] {
            for (QWidget *window : QApplication::topLevelWidgets())
                if (window->isVisible() && window->findChild<QProgressBar *>()) {
                    windowSeen = true;
                    source->Release();  // the count goes on once the window shows
                }
        });
        look.start(5);
        std::unique_ptr<StoredChunks> chunks;
        bool startedWhole = false;
        RunWithProgress(
            nullptr, "Saving " + out + "...", [&] { return text.LineCountExact(); },
            [&] {
                startedWhole = text.LineCountExact();
                chunks = std::make_unique<StoredChunks>(text, TLineBreaks::Lf);
            },
            [&] { WriteTextFile(out, *chunks, nullptr, TLineBreaks::Lf); }, [] { return 0; });
        QVERIFY(windowSeen);
        QVERIFY(startedWhole);
        QCOMPARE(readBytes(out), bytes);
    }

private:
    // A file in memory whose reads wait until released.
    class HeldSource : public FakeSource {
    public:
        using FakeSource::FakeSource;
        size_t ReadAt(uint64_t offset, char *out, size_t bytes) const override
        {
            while (!released_.load()) std::this_thread::yield();
            return FakeSource::ReadAt(offset, out, bytes);
        }
        void Release() { released_ = true; }

    private:
        std::atomic<bool> released_{false};
    };

    std::string path(const char *name) const { return dir_->filePath(name).toStdString(); }
    std::set<std::string> listed() const { return listing(dir_->path().toStdString()); }
    std::unique_ptr<QTemporaryDir> dir_;
};

PAIRPAD_TEST_MAIN(TestStreamSave)
#include "test_stream_save.moc"
