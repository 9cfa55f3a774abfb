// The text storage and its line index: edits at the edges of the text, of
// pieces and of blocks, against a plain string edited the same way; a real
// file loaded through the reader; and seeded random edit scripts.
#include "disk.h"
#include "text_storage.h"
#include "text_storage_check.h"
#include "text_storage_sink.h"
#include "textfile.h"

#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

// 2^20 = 1048576 bytes. It sizes the large edits here and the amount erased around them.
const size_t mebibyte = size_t(1) << 20;

// A line of `bytes` bytes every so often among plain ones, with a CR first
// and an LF last, so that it joins its neighbours' breaks.
std::string megabyteEdit()
{
    // Yields 1048576 bytes. Each 1000th position holds a CR LF: 1048 breaks, the last at 1048000,
    // because the loop needs both bytes inside the string.
    std::string bytes(mebibyte, 'x');
    for (size_t i = 1000; i + 1 < bytes.size(); i += 1000) bytes.replace(i, 2, "\r\n");
    // A leading LF completes a break when it is inserted after a CR, and the trailing CR does the
    // same before an LF, so the edges of the block join the breaks of the text around it.
    bytes.front() = '\n';
    bytes.back() = '\r';
    return bytes;
}

// One row of edgesOfTextsPiecesAndBlocks: the text built by appending the pieces, then at most one
// edit.
struct Case {
    const char *name;
    std::vector<std::string> pieces;  // appended in order, as a load does
    // Only the fields for the chosen kind are read. inserted goes with insert, erased goes with
    // erase, and position goes with both.
    enum { none, insert, erase } edit;
    // This may lie past the end of the text. The test clamps it the way the storage is expected
    // to.
    size_t position;
    std::string inserted;
    size_t erased;
    // Where the lines start afterwards; empty for "as the plain string says".
    std::vector<size_t> lineStarts;
    // Small values put block ends at chosen bytes. With 2, "a\r\nb\r\n\r\n" has breaks cut between
    // blocks.
    size_t maxBlockBytes = ByteBlocks::defaultMaxBlockBytes;
};

std::vector<Case> cases()
{
    // A literal with an embedded NUL would stop the std::string at that byte, so the one-byte
    // string is built with a count instead.
    const std::string nul(1, '\0');
    // Built once and shared by the three 2^20 cases, whose line starts are left empty and so are
    // checked only against the model.
    const std::string big = megabyteEdit();
    return {
        {"empty text", {}, Case::none, 0, "", 0, {0}},
        {"into an empty text", {}, Case::insert, 0, "ab\r\n", 0, {0, 4}},
        {"insertion at the start", {"b\r\nc"}, Case::insert, 0, "a\r\n", 0, {0, 3, 6}},
        {"insertion at the end completes a break", {"ab\r"}, Case::insert, 3, "\n", 0, {0, 4}},
        {"insertion past the end goes at the end", {"ab"}, Case::insert, 99, "\r\n", 0, {0, 4}},
        {"empty insertion", {"a\r\nb"}, Case::insert, 2, "", 0, {0, 3}},
        {"erasure at the start", {"\r\nab"}, Case::erase, 0, "", 1, {0}},
        {"erasure at the end", {"ab\r\n"}, Case::erase, 3, "", 1, {0}},
        {"erasure of everything", {"a\r\n", "b"}, Case::erase, 0, "", 4, {0}},
        {"erasure past the end is cut there", {"abc\r\n"}, Case::erase, 1, "", 99, {0}},
        {"empty erasure", {"a\r\nb"}, Case::erase, 2, "", 0, {0, 3}},
        {"break split between appended pieces", {"a\r", "\nb\r", "\n"}, Case::none, 0, "", 0, {0, 3, 6}},
        {"break split between blocks", {"a\r\nb\r\n\r\n"}, Case::none, 0, "", 0, {0, 3, 6, 8}, 2},
        {"insertion between CR and LF parts them", {"a\r\nb"}, Case::insert, 2, "x", 0, {0}},
        {"erasure between CR and LF joins them", {"a\rx\nb"}, Case::erase, 2, "", 1, {0, 3}},
        {"erasure joins a CR and an LF of other blocks", {"a\r", "xy", "\nb"}, Case::erase, 2, "", 2, {0, 3}, 2},
        {"CR typed before an LF", {"a\nb"}, Case::insert, 1, "\r", 0, {0, 3}},
        {"LF typed after a CR", {"a\rb"}, Case::insert, 2, "\n", 0, {0, 3}},
        {"insertion starting with LF after a CR", {"a\r"}, Case::insert, 2, "\nb\r", 0, {0, 3}},
        {"erasure of a break's CR", {"a\r\nb"}, Case::erase, 1, "", 1, {0}},
        {"lone CR and LF are bytes of their line", {"a\rb\nc\n\r"}, Case::none, 0, "", 0, {0}},
        {"CR CR LF LF", {"\r\r\n\n"}, Case::none, 0, "", 0, {0, 3}},
        {"NUL bytes", {"a" + nul + "\r\n" + nul}, Case::insert, 1, nul, 0, {0, 5}},
        {"invalid UTF-8", {"\xff\xfe\r\n\xc3\x28"}, Case::erase, 4, "", 1, {0, 4}},
        {"2^20 bytes inserted between CR and LF", {"ab\r\ncd"}, Case::insert, 3, big, 0, {}},
        {"2^20 bytes erased", {"ab\r", big, "\ncd"}, Case::erase, 1, "", mebibyte, {}},
        {"2^20 bytes inserted over small blocks", {"a\r\n"}, Case::insert, 3, big, 0, {}, 4096},
    };
}

}  // namespace

// Each slot drives a TextStorage and a plain std::string through the same appends and edits.
// StorageDifference then compares the bytes and the line index.
class TestTextStorage : public QObject {
    Q_OBJECT
private slots:
    void edgesOfTextsPiecesAndBlocks()
    {
        for (const Case &c : cases()) {
            // The arguments follow the order used in randomEditScripts, minimum block bytes then
            // maximum: blocks of 1 up to the case's limit.
            TextStorage text(1, c.maxBlockBytes);
            std::string model;
            for (const std::string &piece : c.pieces) {
                text.Append(piece.data(), piece.size());
                model += piece;
            }
            TextEdit edit;
            TextEdit expected;
            // Clamping keeps std::string::insert from throwing on a position past the end. For
            // example, 99 on "ab" becomes 2, and the storage must report the same position.
            const size_t position = std::min(c.position, model.size());
            if (c.edit == Case::insert) {
                edit = text.Insert(c.position, c.inserted.data(), c.inserted.size());
                // The fields are position, removed and inserted, matching the three compared in
                // the check below.
                expected = {position, 0, c.inserted.size()};
                model.insert(position, c.inserted);
            } else if (c.edit == Case::erase) {
                edit = text.Erase(c.position, c.erased);
                // The removed count is cut at the end. "abc\r\n" erased from 1 by 99 reports 4
                // bytes removed.
                expected = {position, std::min(c.erased, model.size() - position), 0};
                model.erase(position, c.erased);
            }
            QVERIFY2(edit.positionBytes == expected.positionBytes && edit.removedBytes == expected.removedBytes &&
                         edit.insertedBytes == expected.insertedBytes,
                     c.name);
            // The expected starts are checked against the model, so a wrong table fails here
            // rather than blaming the storage.
            if (!c.lineStarts.empty()) QVERIFY2(ModelLineStarts(model) == c.lineStarts, c.name);
            // The third argument is true only for texts under 4096 bytes, which leaves it off for
            // the 2^20 cases.
            const std::string difference = StorageDifference(text, model, model.size() < 4096);
            QVERIFY2(difference.empty(), (std::string(c.name) + ": " + difference).c_str());
        }
    }

    // The 1000 keys are each typed just after the previous one. They should extend one piece,
    // leaving loaded left, typed and loaded right, which is 3 pieces.
    void typingAddsNoPiecePerKey()
    {
        TextStorage text;
        const std::string loaded(100000, 'a');
        text.Append(loaded.data(), loaded.size());
        for (size_t i = 0; i < 1000; ++i) text.Insert(50000 + i, "k", 1);
        QCOMPARE(text.Pieces(), size_t(3));
        // This reads the last loaded byte before the insertion point followed by the first two
        // typed bytes.
        QCOMPARE(text.Copy(49999, 3), std::string("akk"));
    }

    void chunksStopWhenAsked()
    {
        // Blocks of at most 2 bytes. The visitor returns false once 2 bytes are seen. From 1, the
        // chunk "b" leaves 1 byte and keeps going; "cd" makes 3 and stops, so "ef" is never handed
        // over.
        TextStorage text(1, 2);
        text.Append("abcdef", 6);
        std::string seen;
        text.ForEachChunk(1, 4, [&](const char *data, size_t bytes) {
            seen.append(data, bytes);
            return seen.size() < 2;
        });
        QCOMPARE(seen, std::string("bcd"));
    }

    // Lines read one by one, without their breaks, whether the chunks the
    // text is kept in end inside a line, at a break or between its CR and
    // its LF: blocks of one byte up to one block for all.
    void linesAcrossChunks_data()
    {
        QTest::addColumn<QStringList>("pieces");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("empty text") << QStringList{} << QStringList{""};
        QTest::newRow("last line without break") << QStringList{"ab\r\ncd"} << QStringList{"ab", "cd"};
        QTest::newRow("ending in a break") << QStringList{"ab\r\n"} << QStringList{"ab", ""};
        QTest::newRow("empty lines") << QStringList{"\r\n", "\r\n\r", "\n"} << QStringList{"", "", "", ""};
        QTest::newRow("CR LF across a chunk end") << QStringList{"a\r", "\nb"} << QStringList{"a", "b"};
        QTest::newRow("lone CR at a chunk end") << QStringList{"a\r", "b\r\nc"} << QStringList{"a\rb", "c"};
        QTest::newRow("lone CR at the text's end") << QStringList{"a\r\n", "b\r"} << QStringList{"a", "b\r"};
        // "\r\r\n\r" has one break, at bytes 1 to 2. The CR before it and the CR at the end each
        // stay as the content of their line.
        QTest::newRow("CR CR LF") << QStringList{"\r", "\r", "\n\r"} << QStringList{"\r", "\r"};
        QTest::newRow("lone LF and CR inside a line") << QStringList{"a\nb\rc\r\n"} << QStringList{"a\nb\rc", ""};
        QTest::newRow("line across three chunks") << QStringList{"x\r\na", "b", "c\r\nd"} << QStringList{"x", "abc", "d"};
    }
    void linesAcrossChunks()
    {
        QFETCH(QStringList, pieces);
        QFETCH(QStringList, lines);
        // The minimum equals the maximum, so every block has the given size and breaks fall across
        // block ends in every way.
        for (size_t blockBytes : {size_t(1), size_t(2), size_t(3), ByteBlocks::defaultMaxBlockBytes}) {
            TextStorage text(blockBytes, blockBytes);
            // All the bytes are ASCII, so the Latin-1 bytes match the row's characters one for one
            // and the QString size is the byte count.
            for (const QString &piece : pieces) text.Append(piece.toLatin1().constData(), size_t(piece.size()));
            QStringList read;
            text.ForEachLine(0, SIZE_MAX, [&](size_t line, std::string_view bytes) {
                // A skipped or repeated line number puts a marker into the list, which then fails
                // the comparison.
                if (line != size_t(read.size())) read << "out of order";
                read << QString::fromLatin1(bytes.data(), qsizetype(bytes.size()));
                return true;
            });
            QCOMPARE(read, lines);
            for (size_t line = 0; line < text.LineCount(); ++line)
                QCOMPARE(text.LineEndBytes(line) - text.LineStart(line), size_t(lines[qsizetype(line)].size()));
            // Asked for the line one past the last, the end is the length of the text.
            QCOMPARE(text.LineEndBytes(text.LineCount()), text.LengthBytes());
        }
    }

    // The reader stops when the visitor answers false; a line longer than
    // asked is handed cut, and the reading goes on past it if asked to; a
    // line within one chunk is read where it is kept.
    void linesStopAndCutWhenAsked()
    {
        // One-byte blocks put every line across several chunks.
        TextStorage text(1, 1);
        const std::string_view given = "ab\r\nlonger line\r\ncd\r\nef";
        text.Append(given.data(), given.size());
        std::vector<std::string> read;
        text.ForEachLine(1, 4, [&](size_t, std::string_view bytes) {
            read.emplace_back(bytes);
            return read.size() < 2;
        });
        QCOMPARE(read, (std::vector<std::string>{"longer line", "cd"}));
        read.clear();
        text.ForEachLine(0, 3, [&](size_t, std::string_view bytes) {
            read.emplace_back(bytes);
            return true;
        }, 4);
        QCOMPARE(read, (std::vector<std::string>{"ab", "longe", "cd"}));
        read.clear();
        text.ForEachLine(0, 9, [&](size_t, std::string_view bytes) {
            read.emplace_back(bytes);
            // The cut "longe" is 5 bytes, so the visitor answers false there and "cd" is never
            // read.
            return bytes.size() <= 4;
        }, 4);
        QCOMPARE(read, (std::vector<std::string>{"ab", "longe"}));

        TextStorage loaded;
        loaded.Append("ab\r\ncd", 6);
        const char *kept = nullptr;
        // The assignment stores the first chunk's pointer. Negating it returns false, which stops
        // after one chunk.
        loaded.ForEachChunk(0, 6, [&](const char *data, size_t) { return !(kept = data); });
        std::vector<ptrdiff_t> where;
        loaded.ForEachLine(0, 2, [&](size_t, std::string_view bytes) {
            where.push_back(bytes.data() - kept);
            return true;
        });
        QCOMPARE(where, (std::vector<ptrdiff_t>{0, 4}));
    }

    // A file read by the reader straight into blocks that end anywhere,
    // between a CR and its LF among them (blocks too small for what the
    // reader must write at once are made as large as that): the bytes and
    // lines the file's text has.
    void loadedThroughTheReader_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<int>("blockBytes");
        // A 2^20-byte line, then 60000 numbered lines. Each third one, starting with the first,
        // ends in CR LF and the rest in a lone LF.
        std::string lines(mebibyte, 'a');
        lines += "\r\n";
        for (int i = 0; i < 60000; ++i) lines += "line " + std::to_string(i) + (i % 3 ? "\n" : "\r\n");
        std::mt19937 random(99);
        std::string breaks(5000, 'x');
        // The index is drawn modulo 6 so the terminator is never taken: CR and LF come a third
        // each, x and NUL a sixth each.
        for (char &c : breaks) c = "\r\n\r\nx\0"[random() % 6];
        auto row = [](const char *name, const std::string &file, int blockBytes) {
            QTest::addRow("%s, blocks of %d", name, blockBytes)
                << QByteArray(file.data(), int(file.size())) << blockBytes;
        };
        // Blocks one byte larger than the long line.
        row("lines", lines, int(mebibyte) + 1);
        for (int blockBytes : {1, 4, 5, 7, 64})
            for (const std::string &file : {breaks, breaks + "\r", std::string("\r"), std::string()})
                row(file.size() > 1 ? "breaks" : file.empty() ? "empty" : "a CR", file, blockBytes);
    }
    void loadedThroughTheReader()
    {
        QFETCH(QByteArray, file);
        QFETCH(int, blockBytes);
        QTemporaryDir folder;
        const std::string name = folder.filePath("lines.txt").toStdString();
        // Written in binary so the stream does not translate the line breaks.
        std::ofstream(name, std::ios::binary) << file.toStdString();

        const size_t bytes = size_t(blockBytes);
        TextStorage text(bytes, bytes);
        TextStorageSink sink(text);
        ReadTextFile(name, SIZE_MAX, sink);
        // The storage must hold the file's bytes after NormalizeLineBreaks, not the raw bytes.
        const std::string expected = NormalizeLineBreaks(file.constData(), size_t(file.size()));
        // The third argument is true only under 10000 bytes, which leaves it off for the row of
        // long lines.
        const std::string difference = StorageDifference(text, expected, expected.size() < 10000);
        QVERIFY2(difference.empty(), difference.c_str());
    }

    // Edit scripts at random places (the ends, line breaks, anywhere), of
    // random bytes weighted towards CR, LF, NUL and invalid UTF-8, over
    // blocks of several sizes; the storage is checked after every step.
    void randomEditScripts()
    {
        struct Script {
            size_t minBlockBytes, maxBlockBytes;
            bool megabyteEdits;
        };
        // Only the 1–4096 and default-size runs take the 2^20 insertion and erasure.
        for (const Script &s : {Script{1, 4096, true}, Script{1, 1, false}, Script{3, 7, false}, Script{64, 64, false},
                                Script{ByteBlocks::defaultMinBlockBytes, ByteBlocks::defaultMaxBlockBytes, true}}) {
            // The seed comes from the minimum block size, so runs with equal minimums draw the
            // same numbers.
            std::mt19937 random(unsigned(4711 + s.minBlockBytes));
            TextStorage text(s.minBlockBytes, s.maxBlockBytes);
            std::string model;
            auto place = [&]() -> size_t {
                // This is drawn before the case is chosen, so every place consumes the same two
                // numbers.
                const size_t anywhere = random() % (model.size() + 1);
                switch (random() % 5) {
                case 0: return 0;
                case 1: return model.size();
                case 2: {
                    const size_t next = model.find_first_of("\r\n", anywhere);
                    // This lands on the next CR or LF, or just past it, which is often between a
                    // CR and its LF. With none ahead it falls back to the random place.
                    return next == std::string::npos ? anywhere : next + random() % 2;
                }
                default: return anywhere;
                }
            };
            auto someBytes = [&](size_t count) {
                // 10 usable bytes, including the embedded NUL. Taking sizeof minus 1 leaves out
                // only the terminator.
                static const char alphabet[] = "\r\n\r\n\0\xff\xc3 ab";
                std::string out(count, ' ');
                for (char &c : out) c = alphabet[random() % (sizeof alphabet - 1)];
                return out;
            };
            for (int step = 0; step < 3000; ++step) {
                // Nine times in ten 0 to 7 bytes, otherwise up to 299.
                const size_t count = random() % 10 ? random() % 8 : random() % 300;
                const size_t position = place();
                if (s.megabyteEdits && step == 700) {
                    const std::string bytes = megabyteEdit();
                    text.Insert(position, bytes.data(), bytes.size());
                    model.insert(position, bytes);
                } else if (s.megabyteEdits && step == 710) {
                    // The start is chosen so that the whole mebibyte lies inside the text.
                    const size_t from = random() % (model.size() - mebibyte + 1);
                    text.Erase(from, mebibyte);
                    model.erase(from, mebibyte);
                } else if (const unsigned kind = random() % 10; kind < 4) {
                    const std::string bytes = someBytes(count);
                    text.Insert(position, bytes.data(), bytes.size());
                    model.insert(position, bytes);
                } else if (kind < 9) {
                    // At the end, the bytes before it, as Backspace takes them.
                    const size_t from = position < model.size() ? position : position - std::min(position, count);
                    text.Erase(from, count);
                    model.erase(from, count);
                } else {
                    const std::string bytes = someBytes(count);
                    text.Append(bytes.data(), bytes.size());
                    model += bytes;
                }
                // The third argument is true for texts of 256 bytes or less and on every tenth
                // step.
                const std::string difference = StorageDifference(text, model, model.size() <= 256 || step % 10 == 0);
                QVERIFY2(difference.empty(),
                         ("blocks of " + std::to_string(s.minBlockBytes) + " to " + std::to_string(s.maxBlockBytes) +
                          " bytes, step " + std::to_string(step) + ": " + difference)
                             .c_str());
            }
        }
    }
};

// This generates a main that runs the slots with a QCoreApplication rather than a GUI application.
QTEST_GUILESS_MAIN(TestTextStorage)
#include "test_text_storage.moc"
