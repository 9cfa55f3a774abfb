// Files read on demand. The sparse line index: counted in chunks on several
// threads, against the text as the storage would hold it (every lone CR and
// LF made CR LF); chunks so small that their ends fall inside every kind of
// break; breaks at the edges of the vector lanes, the pieces and the chunks;
// estimates before the count is done; a file that shrinks or fails to read;
// and more than 2^32 lines from a synthetic file. The page cache: its
// bound, what it reads again, and a file that shrinks. The text read through
// both, against the text as stored, with pages and chunks that part breaks.
#include "file_block.h"
#include "file_line_index.h"
#include "file_page_cache.h"
#include "fake_file_sources.h"
#include "file_text.h"

#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <random>
#include <system_error>
#include <thread>

namespace {

// The text as the storage holds it, and where each of its lines starts in
// the file and in the text.
struct Model {
    std::string text;
    std::vector<FileLinePlace> lines;
};

Model modelOf(const std::string &file)
{
    Model m;
    m.lines.push_back({});
    for (size_t i = 0; i < file.size();) {
        char c = file[i];
        if (c != '\r' && c != '\n') {
            m.text += c;
            ++i;
            continue;
        }
        i += (c == '\r' && i + 1 < file.size() && file[i + 1] == '\n') ? 2 : 1;
        m.text += "\r\n";
        m.lines.push_back({m.lines.size(), i, m.text.size()});
    }
    return m;
}

void compareWithModel(const FileLineIndex &index, const Model &m)
{
    QVERIFY(index.Exact());
    QCOMPARE(index.LineCount(), uint64_t(m.lines.size()));
    QCOMPARE(index.TextBytes(), uint64_t(m.text.size()));
    for (const FileLinePlace &expected : m.lines) {
        FileLinePlace place;
        QVERIFY(index.LineStart(expected.line, place));
        QCOMPARE(place.fileOffset, expected.fileOffset);
        QCOMPARE(place.textOffset, expected.textOffset);
    }
    FileLinePlace beyond;
    QVERIFY(!index.LineStart(m.lines.size(), beyond));
    // Every text offset, the ends of the text included, is on its line.
    size_t line = 0;
    for (size_t offset = 0; offset <= m.text.size(); ++offset) {
        while (line + 1 < m.lines.size() && m.lines[line + 1].textOffset <= offset) ++line;
        FileLinePlace place;
        QVERIFY(index.LineOfText(offset, place));
        if (place.line != line) qDebug() << "text offset" << offset;
        QCOMPARE(place.line, uint64_t(line));
    }
}

}  // namespace

class TestFileOnDemand : public QObject {
    Q_OBJECT

private slots:
    void countBreaks_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<qulonglong>("breaks");
        QTest::addColumn<qulonglong>("added");
        QTest::addColumn<qulonglong>("returns");
        QTest::newRow("none") << QByteArray("abc") << 0ull << 0ull << 0ull;
        QTest::newRow("CR LF") << QByteArray("a\r\nb") << 1ull << 0ull << 1ull;
        QTest::newRow("lone CR and LF") << QByteArray("a\rb\nc") << 2ull << 2ull << 1ull;
        QTest::newRow("LF CR") << QByteArray("\n\r") << 2ull << 2ull << 1ull;
        QTest::newRow("CR CR LF") << QByteArray("\r\r\n") << 2ull << 1ull << 2ull;
        QTest::newRow("CR at the end") << QByteArray("ab\r") << 1ull << 1ull << 1ull;
        QTest::newRow("NULs") << QByteArray("\0\r\0\n", 4) << 2ull << 2ull << 1ull;
        // Longer than one block of the sums, with a pair across their seam.
        QByteArray wide(5000, 'x');
        wide[4079] = '\r';
        wide[4080] = '\n';
        wide[4999] = '\n';
        QTest::newRow("pair across the sums' blocks") << wide << 2ull << 1ull << 1ull;
    }
    void countBreaks()
    {
        QFETCH(QByteArray, bytes);
        BreakCount count = CountBreaks(bytes.constData(), size_t(bytes.size()));
        QFETCH(qulonglong, breaks);
        QFETCH(qulonglong, added);
        QCOMPARE(count.breaks, uint64_t(breaks));
        QCOMPARE(count.addedBytes, uint64_t(added));
        QFETCH(qulonglong, returns);
        QCOMPARE(count.returns, uint64_t(returns));
    }

    // Seeded random stretches, long and short, at every alignment.
    void countBreaksAgainstTheText()
    {
        std::mt19937 random(17);
        std::string bytes(100000, 'a');
        for (char &c : bytes) c = "ab\r\n\r\n"[random() % 6];
        for (int round = 0; round < 2000; ++round) {
            size_t from = random() % bytes.size(), length = random() % std::min<size_t>(bytes.size() - from, round % 2 ? 100 : 50000);
            std::string piece = bytes.substr(from, length);
            Model m = modelOf(piece);
            BreakCount count = CountBreaks(piece.data(), piece.size());
            QCOMPARE(count.breaks, uint64_t(m.lines.size() - 1));
            QCOMPARE(count.addedBytes, uint64_t(m.text.size() - piece.size()));
            QCOMPARE(count.returns, uint64_t(std::count(piece.begin(), piece.end(), '\r')));
        }
    }

    // Breaks of every kind put at the edges of the lanes and of the blocks
    // between the lanes' sums, into lines of LFs that have no other CR, in
    // lanes of each width: against the text as stored.
    void countBreaksAtLaneEdges()
    {
        std::string lines;
        while (lines.size() < 3 * 255 * 64 + 100) lines += "a line of text\n";
        std::vector<size_t> edges;
        for (size_t width : {16, 32, 64})
            for (size_t edge : {width, 255 * width, 2 * 255 * width, 3 * 255 * width})
                for (size_t before : {0, 1, 2}) edges.push_back(edge - before);
        edges.insert(edges.end(), {0, 1, lines.size() - 2, lines.size() - 1});
        for (size_t laneBytes : {16, 32, 64})
            for (const char *breaks : {"\r", "\r\n", "\n\r", "\r\r\n", "\n"})
                for (size_t edge : edges) {
                    std::string bytes = lines;
                    bytes.replace(edge, std::strlen(breaks), breaks);
                    bytes.resize(lines.size());
                    Model m = modelOf(bytes);
                    BreakCount count = CountBreaksInLanes(bytes.data(), bytes.size(), laneBytes);
                    if (count.breaks != m.lines.size() - 1 || count.addedBytes != m.text.size() - bytes.size())
                        qDebug() << "lanes" << laneBytes << "break" << QByteArray(breaks).toHex() << "at" << edge;
                    QCOMPARE(count.breaks, uint64_t(m.lines.size() - 1));
                    QCOMPARE(count.addedBytes, uint64_t(m.text.size() - bytes.size()));
                }
    }

    // The same at the edges of the pieces read and of the chunks, where the
    // chunks and pieces are long enough to be counted in lanes.
    // Checkpoints come every 150 bytes, some at the pieces' ends.
    void breaksAtPieceAndChunkEdges()
    {
        const size_t chunk = 700, piece = 300, checkpoint = 150;
        std::string lines;
        while (lines.size() < 3 * chunk) lines += "line\n";
        for (const char *breaks : {"\r", "\r\n", "\n\r", "\r\r\n"})
            for (size_t edge : {checkpoint, piece, 3 * checkpoint, 2 * piece, chunk, chunk + checkpoint, chunk + piece,
                                2 * chunk, 2 * chunk + piece, 3 * chunk})
                for (size_t before : {1, 2}) {
                    std::string file = lines;
                    file.replace(edge - before, std::strlen(breaks), breaks);
                    file.resize(lines.size());
                    FileLineIndex index(std::make_shared<FakeSource>(file), chunk, piece, checkpoint);
                    CountAll(index, 3);
                    compareWithModel(index, modelOf(file));
                    if (QTest::currentTestFailed()) {
                        qDebug() << "break" << QByteArray(breaks).toHex() << "at" << edge - before;
                        return;
                    }
                }
    }

    // Seeded random files of CR, LF and letters, each counted with chunks
    // of 1 to 9 bytes read in pieces of 1 byte to the whole chunk, with
    // checkpoints 1 byte to a chunk apart, on 1 to 4 threads.
    void matchesTheTextAsStored()
    {
        std::mt19937 random(20261217);
        const char alphabet[] = {'a', 'b', '\r', '\n', '\r', '\n', '\0'};
        for (int round = 0; round < 300; ++round) {
            std::string file(random() % 60, 'a');
            for (char &c : file) c = alphabet[random() % sizeof alphabet];
            auto source = std::make_shared<FakeSource>(file);
            size_t chunk = 1 + random() % 9;
            FileLineIndex index(source, chunk, 1 + random() % chunk, 1 + random() % chunk);
            CountAll(index, 1 + random() % 4);
            compareWithModel(index, modelOf(file));
            QCOMPARE(index.HasCr(), file.find('\r') != std::string::npos);
            if (QTest::currentTestFailed()) {
                qDebug() << "file" << QByteArray::fromStdString(file).toHex() << "chunk" << index.Chunks();
                return;
            }
        }
    }

    // Every range of seeded random files, read as text through chunks,
    // checkpoints and pages of 1 to 9 bytes, is the stored text's.
    void textReadOnDemand()
    {
        std::mt19937 random(4711);
        const char alphabet[] = {'a', 'b', '\r', '\n', '\r', '\n', '\0'};
        for (int round = 0; round < 200; ++round) {
            std::string file(random() % 40, 'a');
            for (char &c : file) c = alphabet[random() % sizeof alphabet];
            auto source = std::make_shared<FakeSource>(file);
            size_t chunk = 2 + random() % 8;
            FileLineIndex index(source, chunk, 1 + random() % chunk, 1 + random() % chunk);
            CountAll(index, 2);
            FilePageCache pages(source, 0, 1 + random() % 9);
            FileText text(index, pages);
            const std::string stored = modelOf(file).text;
            for (size_t from = 0; from <= stored.size() + 1; ++from)
                for (size_t length : {size_t(0), size_t(1), size_t(2), size_t(5), stored.size()}) {
                    std::string expected = from < stored.size() ? stored.substr(from, length) : std::string();
                    if (text.Copy(from, length) != expected) {
                        qDebug() << "file" << QByteArray::fromStdString(file).toHex() << "from" << from << "length"
                                 << length << "chunk" << chunk << "page" << pages.PageBytes();
                        QCOMPARE(text.Copy(from, length), expected);
                    }
                }
            // A visit that stops is told nothing more.
            int runs = 0;
            text.ForEachRun(0, stored.size(), [&](const char *, size_t) { return ++runs < 1; });
            QVERIFY(runs <= 1);
        }
    }

    // Whether a file holds a CR, wherever the chunks part it: a file without
    // one is written back with LF breaks.
    void hasCr_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<bool>("hasCr");
        QTest::newRow("empty") << QByteArray() << false;
        QTest::newRow("LFs only") << QByteArray("ab\ncd\nef\n\n") << false;
        QTest::newRow("CR LF parted by a chunk's end") << QByteArray("abc\r\ndef\n") << true;
        QTest::newRow("lone CR at a chunk's end") << QByteArray("ab\ncd\ref\n") << true;
        QTest::newRow("lone CR, last byte") << QByteArray("ab\ncd\nef\r") << true;
        QTest::newRow("CR in the first chunk only") << QByteArray("\rb\ncd\nef\n") << true;
    }
    void hasCr()
    {
        QFETCH(QByteArray, file);
        FileLineIndex index(std::make_shared<FakeSource>(file.toStdString()), 4, 2);
        CountAll(index, 2);
        QVERIFY(index.Exact());
        QTEST(index.HasCr(), "hasCr");
    }

    // A lookup reads the one stretch between two checkpoints that holds
    // what it looks for, not its chunk: a line's start one stretch, the
    // line of a text offset at most two (the line may begin before it).
    void lookupsReadOneStretch_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::newRow("short lines") << QByteArray("a line\n");
        QTest::newRow("CR LF") << QByteArray("line\r\n");
        QTest::newRow("lines longer than a stretch") << QByteArray(300, 'x').append('\r');
    }
    void lookupsReadOneStretch()
    {
        QFETCH(QByteArray, line);
        const size_t chunk = 1000, checkpoint = 100;
        std::string file;
        while (file.size() < 5 * chunk) file += line.toStdString();
        auto source = std::make_shared<FakeSource>(file);
        FileLineIndex index(source, chunk, chunk, checkpoint);
        CountAll(index, 2);
        const Model m = modelOf(file);
        compareWithModel(index, m);
        for (const FileLinePlace &expected : m.lines) {
            FileLinePlace place;
            source->bytesAsked = 0;
            QVERIFY(index.LineStart(expected.line, place));
            QVERIFY(source->bytesAsked <= checkpoint + 1);
        }
        for (size_t offset = 0; offset < m.text.size(); ++offset) {
            FileLinePlace place;
            source->bytesAsked = 0;
            QVERIFY(index.LineOfText(offset, place));
            QVERIFY(source->bytesAsked <= 2 * (checkpoint + 1));
        }
    }

    // A file cut short after it was counted: every byte and break read
    // through its block is the file's or raises std::system_error, never
    // another; one cut short while it is counted stops the count at the
    // chunk it cut, and the chunks before it read as they are.
    void fileCutShort_data()
    {
        QTest::addColumn<int>("keptBytes");
        QTest::newRow("at a checkpoint") << 20;
        QTest::newRow("inside a stretch") << 47;
        QTest::newRow("at a chunk's end") << 60;
        QTest::newRow("in the last chunk") << 130;
        QTest::newRow("emptied") << 0;
    }
    void fileCutShort()
    {
        QFETCH(int, keptBytes);
        std::string file;
        for (int i = 0; i < 40; ++i) file += i % 3 ? "abc\n" : "ab\r";
        const Model m = modelOf(file);
        auto source = std::make_shared<FakeSource>(file);
        FileBlock block(source, {30, 7, 64, 8, 10});
        CountAll(block.Index(), 3);
        QCOMPARE(block.KnownBytes(), uint64_t(m.text.size()));
        source->Truncate(size_t(keptBytes));
        // What fails is what needs bytes past the cut: within the page read
        // (8 bytes), or the stretch (10 and the byte after it).
        const uint64_t cut = uint64_t(keptBytes);
        for (uint64_t offset = 0; offset < m.text.size(); ++offset) {
            try {
                QCOMPARE(block.ByteAt(offset), m.text[offset]);
            } catch (const std::system_error &) {
                QVERIFY(offset + 8 > cut);
            }
            try {
                QCOMPARE(block.BreaksUpTo(offset), uint64_t(std::count(m.text.begin(), m.text.begin() + long(offset), '\n')));
            } catch (const std::system_error &) {
                QVERIFY(offset + 8 > cut);
            }
        }
        for (size_t line = 1; line < m.lines.size(); ++line) {
            try {
                QCOMPARE(block.BreakEnd(line), m.lines[line].textOffset);
            } catch (const std::system_error &) {
                QVERIFY(m.lines[line].fileOffset + 11 > cut);
            }
        }

        auto cutBefore = std::make_shared<FakeSource>(file);
        cutBefore->Truncate(size_t(keptBytes));
        FileLineIndex index(cutBefore, 30, 7, 10);
        CountAll(index, 1);
        QVERIFY(!index.Exact());
        QCOMPARE(index.Failed(), ENODATA);
        QCOMPARE(index.ChunksKnown(), cut / 30);
        const uint64_t known = index.ChunkStart(index.ChunksKnown()).fileOffset;
        for (const FileLinePlace &expected : m.lines) {
            FileLinePlace place;
            QCOMPARE(index.LineStart(expected.line, place), expected.fileOffset <= known);
            if (expected.fileOffset <= known) QCOMPARE(place.textOffset, expected.textOffset);
        }
    }

    void emptyFile()
    {
        FileLineIndex index(std::make_shared<FakeSource>(""));
        CountAll(index, 2);
        QVERIFY(index.Exact());
        QCOMPARE(index.LineCount(), uint64_t(1));
        QCOMPARE(index.TextBytes(), uint64_t(0));
        FileLinePlace place;
        QVERIFY(index.LineOfText(0, place));
        QCOMPARE(place.line, uint64_t(0));
    }

    // A real file through pread, in chunks of the default size.
    void realFile()
    {
        QTemporaryDir folder;
        std::string file;
        for (int i = 0; i < 200000; ++i) file += (i % 3 ? "line\n" : "a longer line\r\n");
        std::string name = folder.filePath("big.txt").toStdString();
        std::ofstream(name, std::ios::binary) << file;
        auto source = std::make_shared<FdFileSource>(name);
        FileLineIndex index(source);
        CountAll(index, 4);
        Model m = modelOf(file);
        QCOMPARE(index.LineCount(), uint64_t(m.lines.size()));
        QCOMPARE(index.TextBytes(), uint64_t(m.text.size()));
        for (size_t line : {size_t(0), size_t(1), size_t(99999), m.lines.size() - 1}) {
            FileLinePlace place;
            QVERIFY(index.LineStart(line, place));
            QCOMPARE(place.fileOffset, m.lines[line].fileOffset);
            QCOMPARE(place.textOffset, m.lines[line].textOffset);
        }
        // Renamed over, it still reads the file it opened; appended to, it
        // is another.
        std::ofstream(name + ".new", std::ios::binary) << "other";
        QVERIFY(std::rename((name + ".new").c_str(), name.c_str()) == 0);
        QVERIFY(!source->ChangedSinceOpened());
        QCOMPARE(source->SizeBytes(), uint64_t(file.size()));
        FdFileSource appended(name);
        std::ofstream(name, std::ios::binary | std::ios::app) << "more";
        QVERIFY(appended.ChangedSinceOpened());
        QVERIFY_THROWS_EXCEPTION(std::system_error, FdFileSource(folder.filePath("missing").toStdString()));
        QVERIFY_THROWS_EXCEPTION(std::system_error, FdFileSource(folder.path().toStdString()));
    }

    // Before every chunk is counted, the totals are estimates from those
    // counted, and lines past them are not claimed.
    void estimatesUntilCounted()
    {
        std::string file;
        for (int i = 0; i < 1000; ++i) file += "123456789\n";  // 10 bytes a line
        file += std::string(10000, 'x');  // one long last line
        auto source = std::make_shared<FakeSource>(file);
        FileLineIndex index(source, 1000);
        QVERIFY(!index.Exact());
        QCOMPARE(index.LineCount(), uint64_t(1));
        QCOMPARE(index.TextBytes(), uint64_t(file.size()));
        CountAll(index, 2);
        QVERIFY(index.Exact());
        QCOMPARE(index.LineCount(), uint64_t(1001));
        QCOMPARE(index.TextBytes(), uint64_t(file.size() + 1000));
    }

    // A file cut short after it was counted gives no place rather than a
    // wrong one; one that cannot be read stops the count and says why.
    void fileChangedOrUnreadable()
    {
        std::string file;
        for (int i = 0; i < 100; ++i) file += "0123456789abcdef\n";
        auto shrinking = std::make_shared<FakeSource>(file);
        FileLineIndex index(shrinking, 64);
        CountAll(index, 3);
        shrinking->Truncate(100);
        FileLinePlace place;
        QVERIFY(index.LineStart(2, place));
        QVERIFY(!index.LineStart(50, place));
        QVERIFY(!index.LineOfText(1000, place));

        auto failing = std::make_shared<FakeSource>(file);
        failing->FailBeyond(500);
        FileLineIndex broken(failing, 64);
        CountAll(broken, 2);
        QCOMPARE(broken.Failed(), EIO);
        QVERIFY(!broken.Exact());
        QVERIFY(broken.LineCount() > 1);  // estimated from what was counted
    }

    // An index going while its threads count stops them, and says nothing
    // of a count it did not finish. Each read takes a while, so the count
    // cannot end before the index goes, however the threads are scheduled.
    void destroyedWhileCounting()
    {
        class SlowSource : public FeedsSource {
        public:
            using FeedsSource::FeedsSource;
            size_t ReadAt(uint64_t offset, char *out, size_t bytes) const override
            {
                std::this_thread::sleep_for(std::chrono::microseconds(200));
                return FeedsSource::ReadAt(offset, out, bytes);
            }
        };
        std::atomic<int> told{0};
        for (int i = 0; i < 20; ++i) {
            FileLineIndex index(std::make_shared<SlowSource>(uint64_t(64) << 20), 4096);
            index.Start(4, [&] { ++told; });
        }
        QCOMPARE(told.load(), 0);
    }

    // Runs across pages come out as the file has them; the pages read last
    // are read once; the cache never holds more than its bound; a file cut
    // short ends the runs where it ends now.
    void pageCache()
    {
        const size_t page = FilePageCache::defaultPageBytes;
        std::string file(10 * page + 123, 'x');
        for (size_t i = 0; i < file.size(); ++i) file[i] = char('a' + (i * 7 + i / page) % 26);
        auto source = std::make_shared<FakeSource>(file);
        FilePageCache cache(source, 3 * page);
        struct Case {
            uint64_t offset, bytes;
        };
        for (Case c : {Case{0, 10}, Case{page - 1, 2}, Case{page - 5, 2 * page + 10}, Case{10 * page, 200},
                       Case{file.size(), 5}, Case{0, file.size()}})
            QCOMPARE(cache.Copy(c.offset, size_t(c.bytes)), file.substr(std::min<size_t>(c.offset, file.size()), c.bytes));
        QVERIFY(cache.HeldBytes() <= 3 * page);

        int before = source->reads;
        cache.Copy(2 * page + 1, 100);
        int miss = source->reads - before;
        for (int i = 0; i < 10; ++i) cache.Copy(2 * page + 1 + i, 100);
        QCOMPARE(source->reads - before, miss);

        size_t runs = 0;
        QCOMPARE(cache.ForEachRun(0, 5 * page, [&](const char *, size_t n) {
            ++runs;
            return n == page && runs < 2;
        }), uint64_t(2 * page));

        source->Truncate(page + 10);
        FilePageCache fresh(source);
        QCOMPARE(fresh.Copy(page, 100), file.substr(page, 10));
        QCOMPARE(fresh.Copy(3 * page, 100), std::string());
    }

    // More lines than 32 bits count, and their places past 4 GiB.
    void moreThan2To32Lines()
    {
        const uint64_t bytes = (uint64_t(1) << 32) + 1000;
        FileLineIndex index(std::make_shared<FeedsSource>(bytes), size_t(16) << 20);
        CountAll(index, std::max(2u, std::thread::hardware_concurrency()));
        QCOMPARE(index.LineCount(), bytes + 1);
        QCOMPARE(index.TextBytes(), 2 * bytes);
        FileLinePlace place;
        QVERIFY(index.LineStart(bytes - 1, place));
        QCOMPARE(place.fileOffset, bytes - 1);
        QCOMPARE(place.textOffset, 2 * (bytes - 1));
        QVERIFY(index.LineOfText(2 * bytes - 1, place));
        QCOMPARE(place.line, bytes - 1);
    }
};

QTEST_GUILESS_MAIN(TestFileOnDemand)
#include "test_file_on_demand.moc"
