// The text storage over a file read on demand, with chunks, checkpoints, pages and a
// cache so small that their ends fall inside every kind of break: the same
// bytes and lines as the file's text loaded whole; the same after a random
// edit script done on both; counts estimated while the file is counted, then
// exact; a read that fails leaves the text whole; a file read whole in the
// background, switched to memory only where it has not changed; and a file
// past 4 GiB with pieces and lines past 2^32.
#include "fake_file_sources.h"
#include "text_storage.h"
#include "text_storage_check.h"
#include "textfile.h"

#include <QTest>

#include <condition_variable>
#include <mutex>
#include <random>
#include <string>
#include <thread>

namespace {

const FileBlockSizes tinySizes{37, 11, 64, 16, 5};

// Counts to the end on `threads` threads and takes it in.
void countAll(TextStorage &text, unsigned threads)
{
    CountAll(*text.OnDemandIndex(), threads);
    text.TakeInCounted();
}

// Random bytes weighted towards CR, LF and NUL.
std::string someBytes(std::mt19937 &random, size_t count)
{
    static const char alphabet[] = "\r\n\r\n\r\0\xff ab";
    std::string out(count, ' ');
    for (char &c : out) c = alphabet[random() % (sizeof alphabet - 1)];
    return out;
}

std::string wholeText(const std::string &file) { return NormalizeLineBreaks(file.data(), file.size()); }

// Reads the file whole and waits for the read's word.
void readWhole(TextStorage &text)
{
    std::mutex mutex;
    std::condition_variable done;
    bool read = false;
    QVERIFY(text.HoldWhole([&] {
        std::lock_guard<std::mutex> lock(mutex);
        read = true;
        done.notify_one();
    }));
    std::unique_lock<std::mutex> lock(mutex);
    done.wait(lock, [&] { return read; });
}

bool allInMemory(const TextStorage &text)
{
    for (const ByteSpan &span : text.SpansOf(0, text.LengthBytes()))
        if (!text.InMemory(span)) return false;
    return true;
}

}  // namespace

class TestTextStorageOnDemand : public QObject {
    Q_OBJECT

private slots:
    // Every byte, range, line start and line of the file's text, read
    // through the cache, as loaded whole.
    void readsAsLoadedWhole_data()
    {
        QTest::addColumn<QByteArray>("file");
        std::mt19937 random(7);
        auto row = [](const char *name, const std::string &file) {
            QTest::newRow(name) << QByteArray(file.data(), int(file.size()));
        };
        row("empty", "");
        row("a lone CR", "\r");
        row("a lone LF", "\n");
        row("one CR LF", "\r\n");
        row("breaks of every kind", someBytes(random, 3000));
        row("ends in a lone CR", someBytes(random, 500) + "x\r");
        std::string lines;
        for (int i = 0; i < 400; ++i) lines += "line " + std::to_string(i) + (i % 3 ? "\n" : "\r\n");
        row("lines", lines);
    }
    void readsAsLoadedWhole()
    {
        QFETCH(QByteArray, file);
        const std::string bytes = file.toStdString();
        for (unsigned threads : {1u, 4u}) {
            TextStorage text;
            text.ReadOnDemand(std::make_shared<FakeSource>(bytes), tinySizes);
            countAll(text, threads);
            QVERIFY(text.LineCountExact());
            const std::string difference = StorageDifference(text, wholeText(bytes), true);
            QVERIFY2(difference.empty(), difference.c_str());
            std::mt19937 random(threads);
            const std::string whole = wholeText(bytes);
            for (int i = 0; i < 200 && !whole.empty(); ++i) {
                const size_t from = random() % whole.size(), count = random() % 100;
                QCOMPARE(text.Copy(from, count), whole.substr(from, count));
            }
        }
    }

    // A random edit script on the file's text and on the text loaded whole,
    // compared after every step: typing, erasing across the file's pieces,
    // and undo's putting back of spans the file holds.
    void editsAsLoadedWhole()
    {
        std::mt19937 random(4711);
        const std::string file = someBytes(random, 2000);
        TextStorage text(3, 7);
        text.ReadOnDemand(std::make_shared<FakeSource>(file), tinySizes);
        countAll(text, 3);
        TextStorage whole(3, 7);
        const std::string loaded = wholeText(file);
        whole.Append(loaded.data(), loaded.size());
        for (int step = 0; step < 1500; ++step) {
            const size_t length = whole.LengthBytes();
            const size_t position = random() % (length + 1), count = random() % 10 ? random() % 8 : random() % 300;
            if (const unsigned kind = random() % 10; kind < 4) {
                const std::string bytes = someBytes(random, count);
                text.Insert(position, bytes.data(), bytes.size());
                whole.Insert(position, bytes.data(), bytes.size());
            } else if (kind < 8) {
                text.Erase(position, count);
                whole.Erase(position, count);
            } else {
                // Cut and put back elsewhere, as undo and redo move text.
                const std::vector<ByteSpan> spans = text.SpansOf(position, count);
                std::string moved;
                for (const ByteSpan &span : spans)
                    text.ForEachRunOf(span, [&](const char *data, size_t n) {
                        moved.append(data, n);
                        return true;
                    });
                QCOMPARE(moved, whole.Copy(position, count));
                text.Erase(position, count);
                whole.Erase(position, count);
                const size_t to = random() % (whole.LengthBytes() + 1);
                text.InsertSpans(to, spans);
                whole.Insert(to, moved.data(), moved.size());
            }
            const std::string expected = whole.Copy(0, whole.LengthBytes());
            const std::string difference = StorageDifference(text, expected, step % 50 == 0);
            QVERIFY2(difference.empty(), ("step " + std::to_string(step) + ": " + difference).c_str());
        }
    }

    // While the file is counted, the text holds the chunks counted so far
    // and the line count is an estimate, said to be one; an edit then is
    // kept, and what is counted later comes after it; then the count is exact.
    void estimatedUntilCounted()
    {
        // Eight lines in the first chunk, and fewer, longer lines after it.
        const size_t chunk = 64;
        std::string file;
        for (int i = 0; i < 8; ++i) file += "line 0" + std::to_string(i) + "\n";
        for (int i = 0; i < 50; ++i) file += "a longer line " + std::to_string(i % 10) + "\n";
        auto source = std::make_shared<GatedSource>(file, chunk + 1);
        TextStorage text;
        text.ReadOnDemand(source, {chunk, chunk, 256, 16});
        QCOMPARE(text.LineCountExact(), false);
        QCOMPARE(text.LengthBytes(), size_t(0));
        text.OnDemandIndex()->Start(1);
        // The first chunk is counted at once; the second waits at the gate.
        while (!text.TakeInCounted()) std::this_thread::yield();
        QCOMPARE(text.LineCountExact(), false);
        const std::string whole = wholeText(file);
        const size_t known = text.LengthBytes();
        QVERIFY(known > 0 && known < whole.size());
        QCOMPARE(text.Copy(0, known), whole.substr(0, known));
        // The eight breaks so far, and as many per byte in the rest.
        QCOMPARE(text.LineCount(), size_t(8 + 8 * 800 / 64 + 1));
        QCOMPARE(text.LineStart(8), known);
        QCOMPARE(text.LineStart(text.LineCount() - 1), known);

        text.Insert(3, "typed", 5);
        text.Erase(known + 4, 1);  // the last byte counted so far
        source->Open();
        while (!text.LineCountExact()) {
            text.TakeInCounted();
            std::this_thread::yield();
        }
        std::string expected = whole;
        expected.insert(3, "typed");
        expected.erase(known + 4, 1);
        const std::string difference = StorageDifference(text, expected, true);
        QVERIFY2(difference.empty(), difference.c_str());
    }

    // A read of the file that fails (a disk gone, a file cut short) fails
    // the edit that needed it, and the text stays as it was.
    void failedReadLeavesTheTextWhole()
    {
        std::string file;
        for (int i = 0; i < 300; ++i) file += "line " + std::to_string(i) + (i % 2 ? "\n" : "\r");
        auto source = std::make_shared<FakeSource>(file);
        TextStorage text;
        text.ReadOnDemand(source, tinySizes);
        countAll(text, 2);
        const std::string whole = wholeText(file);
        source->FailBeyond(file.size() / 2);
        const size_t far = whole.size() - 100;
        QVERIFY_THROWS_EXCEPTION(std::system_error, text.Erase(far, 10));
        // Its first cut read, the second not.
        QVERIFY_THROWS_EXCEPTION(std::system_error, text.Erase(whole.size() / 4, whole.size() / 2));
        QVERIFY_THROWS_EXCEPTION(std::system_error, text.Insert(far, "x", 1));
        QVERIFY_THROWS_EXCEPTION(std::system_error, text.Copy(far, 10));
        source->FailBeyond(0);
        const std::string difference = StorageDifference(text, whole, false);
        QVERIFY2(difference.empty(), difference.c_str());
        QCOMPARE(text.Pieces(), size_t(1));

        source->Truncate(file.size() / 2);
        QVERIFY_THROWS_EXCEPTION(std::system_error, text.Copy(far, 10));
    }

    // A file read whole in the background: switched to memory once it is
    // read and counted (not before the count), with every byte and line
    // kept, edits made before it kept; from then on its spans are in memory
    // (runs of them not copied), and the file cut short changes nothing.
    void heldWhole_data() { readsAsLoadedWhole_data(); }
    void heldWhole()
    {
        QFETCH(QByteArray, file);
        const std::string bytes = file.toStdString();
        auto source = std::make_shared<FakeSource>(bytes);
        TextStorage text(3, 7);
        text.ReadOnDemand(source, tinySizes);
        readWhole(text);
        QCOMPARE(text.TakeWhole(), bytes.empty());  // an empty file's count is done at once
        countAll(text, 2);
        std::string expected = wholeText(bytes);
        QCOMPARE(allInMemory(text), bytes.empty());
        text.Insert(expected.size() / 2, "typed\r", 6);
        expected.insert(expected.size() / 2, "typed\r");
        text.Erase(1, 3);
        expected.erase(1, 3);
        QVERIFY(text.TakeWhole());
        QVERIFY(allInMemory(text));
        for (const ByteRun &run : text.RunsOf(text.SpansOf(0, text.LengthBytes()))) QVERIFY(!run.copy);
        std::string difference = StorageDifference(text, expected, true);
        QVERIFY2(difference.empty(), difference.c_str());

        source->Truncate(0);
        text.Insert(expected.size(), "\nend", 4);
        expected += "\nend";
        text.Erase(expected.size() / 3, 2);
        expected.erase(expected.size() / 3, 2);
        difference = StorageDifference(text, expected, true);
        QVERIFY2(difference.empty(), difference.c_str());
        QVERIFY(text.TakeWhole());
    }

    // A file changed after it was read whole but before the switch stays
    // read on demand, and the memory of the read is let go.
    void changedFileStaysOnDemand_data()
    {
        QTest::addColumn<int>("change");
        QTest::newRow("cut short") << 0;
        QTest::newRow("written over") << 1;
        QTest::newRow("appended to") << 2;
    }
    void changedFileStaysOnDemand()
    {
        QFETCH(int, change);
        std::string file;
        for (int i = 0; i < 100; ++i) file += "line " + std::to_string(i) + (i % 2 ? "\n" : "\r\n");
        auto source = std::make_shared<FakeSource>(file);
        TextStorage text;
        text.ReadOnDemand(source, tinySizes);
        countAll(text, 2);
        readWhole(text);
        if (change == 0) source->Truncate(file.size() / 2);
        if (change == 1) source->Overwrite(10, "LINE");
        if (change == 2) source->Overwrite(file.size(), "more\n");
        QVERIFY(!text.TakeWhole());
        QVERIFY(!allInMemory(text));
        QVERIFY(!text.TakeWhole());
        QVERIFY(!text.HoldWhole());
        if (change == 2) {
            const std::string difference = StorageDifference(text, wholeText(file), true);
            QVERIFY2(difference.empty(), difference.c_str());
        }
    }

    // A synthetic file of LFs past 4 GiB: its text of CR LFs past 8 GiB,
    // lines past 2^32, and edits whose pieces start and end past 2^32.
    void pastFourGibibytes()
    {
        const uint64_t bytes = (uint64_t(1) << 32) + 1000;
        TextStorage text;
        text.ReadOnDemand(std::make_shared<FeedsSource>(bytes), {size_t(1) << 20, size_t(128) << 10, size_t(1) << 20, 4096});
        countAll(text, std::max(2u, std::thread::hardware_concurrency()));
        QVERIFY(text.LineCountExact());
        QCOMPARE(uint64_t(text.LengthBytes()), 2 * bytes);
        QCOMPARE(uint64_t(text.LineCount()), bytes + 1);
        const size_t far = size_t(1) << 33;  // line 2^32
        QCOMPARE(text.LineStart(size_t(1) << 32), far);
        QCOMPARE(text.LineOf(far + 1), size_t(1) << 32);
        QCOMPARE(text.Copy(far - 1, 3), std::string("\n\r\n"));

        text.Insert(far + 1, "ab", 2);  // between a CR and its LF
        text.Erase(far + 5, 6);
        QCOMPARE(text.Pieces(), size_t(4));
        QCOMPARE(uint64_t(text.LengthBytes()), 2 * bytes - 4);
        QCOMPARE(uint64_t(text.LineCount()), bytes + 1 - 4);
        QCOMPARE(text.Copy(far - 2, 10), std::string("\r\n\rab\n\r\n\r\n"));
        QCOMPARE(text.LineOf(far + 2), (size_t(1) << 32));
        QCOMPARE(text.LineStart((size_t(1) << 32) + 1), far + 6);
        QCOMPARE(text.LineStart((size_t(1) << 32) + 2), far + 8);
        QCOMPARE(text.ByteAt(2 * bytes - 5), '\n');
        QCOMPARE(text.LineStart(bytes - 4), size_t(2 * bytes - 4));
    }
};

QTEST_GUILESS_MAIN(TestTextStorageOnDemand)
#include "test_text_storage_on_demand.moc"
