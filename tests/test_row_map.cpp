// The text view's row map against plain vectors of rows, and the lines an
// edit of the text replaces against the lines of a plain string.
#include "failing_allocations.h"
#include "line_replacement.h"
#include "row_map.h"
#include "row_map_check.h"

#include <QTest>

#include <functional>
#include <iterator>
#include <new>
#include <numeric>
#include <optional>
#include <random>
#include <string>
#include <vector>

// Lets a vector of steps be a QTest data column, so that each row of cases_data can carry a whole
// sequence of steps.
Q_DECLARE_METATYPE(std::vector<RowMapStep>)

using failing::allocations;
using failing::failFrom;

namespace {

// A reset carries its line count in the field that the other steps use for their first line; the
// remaining fields stay empty or zero.
RowMapStep Reset(size_t lines) { return RowMapStep{RowMapStep::Reset, lines, {}, 0, 0}; }

RowMapStep Measure(size_t firstLine, std::vector<size_t> rowsOfLines)
{
    return RowMapStep{RowMapStep::Measure, firstLine, std::move(rowsOfLines), 0, 0};
}

RowMapStep Replace(size_t firstLine, size_t removedLines, size_t insertedLines)
{
    return RowMapStep{RowMapStep::Replace, firstLine, {}, removedLines, insertedLines};
}

// Wrap and unwrap carry no data: every field after the kind is empty or zero.
const RowMapStep wrap{RowMapStep::Wrap, 0, {}, 0, 0};
const RowMapStep unwrap{RowMapStep::Unwrap, 0, {}, 0, 0};

// Rows of `lines` lines: one row, and every `every`-th line `rows` rows.
std::vector<size_t> RowsEvery(size_t lines, size_t every, size_t rows)
{
    // Every line starts at one row, and then each `every`-th line is overwritten; for example,
    // RowsEvery(7, 3, 2) gives {1, 1, 2, 1, 1, 2, 1}, and RowsEvery(n, 1, r) gives n lines of r
    // rows.
    std::vector<size_t> out(lines, 1);
    for (size_t i = every - 1; i < lines; i += every) out[i] = rows;
    return out;
}

// The lines of a text whose lines end at CR LF.
std::vector<std::string> LinesOf(const std::string &text)
{
    // Starts from one empty line, so an empty text has one line and a text ending in CR LF has an
    // empty last line. Each line keeps its own CR LF, so a lone CR or LF stays inside a line; for
    // example, "a\r\nb" gives {"a\r\n", "b"}.
    std::vector<std::string> lines{std::string()};
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            lines.back() += "\r\n";
            lines.emplace_back();
            ++i;
        } else {
            lines.back() += text[i];
        }
    }
    return lines;
}

// The line of a position as the text storage answers it: a position between
// the CR and the LF of a break is on the line the break ends.
size_t LineOf(const std::string &text, size_t position)
{
    size_t line = 0;
    for (size_t i = 0; i + 1 < text.size() && i + 1 < position; ++i)
        if (text[i] == '\r' && text[i + 1] == '\n') ++line;
    return line;
}

}  // namespace

class TestRowMap : public QObject {
    Q_OBJECT
private slots:
    void cases_data()
    {
        QTest::addColumn<std::vector<RowMapStep>>("steps");
        QTest::addColumn<size_t>("stretches");  // the map's runs at the end, where it matters

        std::vector<RowMapStep> oneByOne{wrap, Reset(3000)};
        for (size_t line = 1500; line < 3000; ++line) oneByOne.push_back(Measure(line, {1}));
        for (size_t line = 1500; line-- > 0;) oneByOne.push_back(Measure(line, {1}));

        QTest::newRow("an empty text is one line") << std::vector<RowMapStep>{wrap, Reset(1)} << size_t(1);
        QTest::newRow("its one line measured") << std::vector<RowMapStep>{wrap, Reset(1), Measure(0, {4})} << size_t(1);
        QTest::newRow("the first line measured")
            << std::vector<RowMapStep>{wrap, Reset(900), Measure(0, {2})} << size_t(2);
        QTest::newRow("the last line measured")
            << std::vector<RowMapStep>{wrap, Reset(900), Measure(899, {5})} << size_t(2);
        QTest::newRow("a stretch split by a measurement in its middle")
            << std::vector<RowMapStep>{wrap, Reset(900), Measure(450, {1, 2, 1})} << size_t(3);
        QTest::newRow("a measurement past the last line is cut")
            << std::vector<RowMapStep>{wrap, Reset(900), Measure(898, {2, 2, 2, 2}), Measure(900, {3})} << size_t(2);
        QTest::newRow("measured lines joining across a gap")
            << std::vector<RowMapStep>{wrap, Reset(900), Measure(0, {1, 1}), Measure(3, {1}), Measure(2, {1})}
            << size_t(2);
        QTest::newRow("an edit that removes every line")
            << std::vector<RowMapStep>{wrap, Reset(600), Measure(0, RowsEvery(600, 5, 2)), Replace(0, 600, 1)}
            << size_t(1);
        QTest::newRow("an edit that leaves no line")
            << std::vector<RowMapStep>{wrap, Reset(60), Measure(0, RowsEvery(60, 5, 2)), Replace(0, 60, 0)}
            << size_t(0);
        QTest::newRow("every line measured, then all forgotten for a new width")
            << std::vector<RowMapStep>{wrap, Reset(2000), Measure(0, RowsEvery(2000, 3, 2)), wrap} << size_t(1);
        QTest::newRow("unwrapped after wrapped")
            << std::vector<RowMapStep>{wrap, Reset(700), Measure(0, RowsEvery(700, 3, 4)), unwrap} << size_t(1);
        QTest::newRow("one-row lines measured one by one, outwards from the middle") << oneByOne << size_t(1);
        QTest::newRow("more varied lines than a stretch holds")
            << std::vector<RowMapStep>{wrap, Reset(1500), Measure(0, RowsEvery(1500, 2, 2))} << size_t(3);
        QTest::newRow("tall lines among short ones")
            << std::vector<RowMapStep>{wrap, Reset(10), Measure(0, {1, 2, 300, 255, 256, 1, 70000})} << size_t(7);
        QTest::newRow("a tall line made short again joins its neighbours")
            << std::vector<RowMapStep>{wrap, Reset(10), Measure(0, {1, 2, 300, 1, 2}), Measure(2, {1})} << size_t(2);
        QTest::newRow("varied lines made alike become one run")
            << std::vector<RowMapStep>{wrap, Reset(40), Measure(0, RowsEvery(40, 4, 2)),
                                       Measure(0, RowsEvery(40, 4, 1))}
            << size_t(1);
        QTest::newRow("an edit inside measured lines")
            << std::vector<RowMapStep>{wrap, Reset(800), Measure(0, RowsEvery(800, 7, 3)), Replace(100, 3, 5)}
            << size_t(4);
        // A stretch cut by an edit is smaller, and joins the stretch beside it.
        QTest::newRow("what an edit leaves of varied lines joins the run before")
            << std::vector<RowMapStep>{wrap, Reset(1000), Measure(0, RowsEvery(100, 1, 1)),
                                       Measure(100, RowsEvery(500, 2, 2)), Replace(110, 490, 1)}
            << size_t(2);
        QTest::newRow("what an edit leaves of varied lines joins the run after")
            << std::vector<RowMapStep>{wrap, Reset(1000), Measure(0, RowsEvery(500, 2, 2)),
                                       Measure(500, RowsEvery(100, 1, 1)), Replace(0, 490, 1)}
            << size_t(3);
        QTest::newRow("lines inserted before the first and after the last")
            << std::vector<RowMapStep>{wrap, Reset(5), Measure(0, {1, 1, 1, 1, 1}), Replace(0, 0, 3), Replace(8, 0, 2)}
            << size_t(3);
        QTest::newRow("a new text after measuring")
            << std::vector<RowMapStep>{wrap, Reset(50), Measure(0, RowsEvery(50, 2, 2)), Reset(7)} << size_t(1);
    }

    // Each step goes to both the map and the plain model, and the two are compared after every
    // step so that the first step that parts them is the one reported; the stretch count is
    // checked only once, at the end.
    void cases()
    {
        QFETCH(std::vector<RowMapStep>, steps);
        QFETCH(size_t, stretches);
        RowMap map(ModelBytesOfLines);
        RowMapModel model;
        for (const RowMapStep &step : steps) {
            model.Apply(step, map);
            const std::string difference = RowMapDifference(map, model);
            QVERIFY2(difference.empty(), difference.c_str());
        }
        QCOMPARE(map.Stretches(), stretches);
    }

    void randomSteps()
    {
        // Four fixed seeds keep any failure repeatable; an odd seed starts wrapped and an even one
        // starts unwrapped.
        for (const unsigned seed : {1u, 2u, 3u, 4u}) {
            std::mt19937 random(seed);
            // Returns 0 for n = 0, so a range such as below(lines + 1) or a nested
            // below(below(...)) never divides by zero.
            auto below = [&](size_t n) { return n == 0 ? 0 : size_t(random() % n); };
            auto someRows = [&] {
                static const size_t tall[] = {2, 3, 4, 255, 256, 1000};
                // Two times in three a line is one row tall, and otherwise it takes one of six
                // taller values, among them 255, 256 and 1000.
                return below(3) ? 1 : tall[below(6)];
            };
            RowMap map(ModelBytesOfLines);
            RowMapModel model;
            model.Apply(seed % 2 ? wrap : unwrap, map);
            model.Apply(Reset(1 + below(300)), map);
            for (int step = 0; step < 1500; ++step) {
                const size_t lines = model.rows.size();
                // Of the twenty outcomes, one wraps or unwraps, one keeps this reset, four replace
                // lines and the remaining fourteen measure.
                RowMapStep next = Reset(1 + below(300));
                switch (below(20)) {
                case 0: next = below(2) ? wrap : unwrap; break;
                case 1: break;
                case 2:
                case 3:
                case 4:
                case 5:
                    // The first line may be the one past the end. Half the time the removed and
                    // inserted counts are small (under four); otherwise they can reach every line,
                    // or 299 inserted lines.
                    next = Replace(below(lines + 1), below(below(2) ? 4 : lines + 1), below(below(2) ? 4 : 300));
                    break;
                default: {
                    // Three times in four a measurement covers one to four lines, and otherwise up
                    // to 700. Each row is the shared `alike` value three times in four, so equal
                    // runs form between varied ones.
                    std::vector<size_t> rows(1 + below(below(4) ? 4 : 700));
                    const size_t alike = someRows();
                    for (size_t &r : rows) r = below(4) ? alike : someRows();
                    next = Measure(below(lines + 1), rows);
                    break;
                }
                }
                model.Apply(next, map);
                const std::string difference = RowMapDifference(map, model);
                QVERIFY2(
                    difference.empty(),
                    ("seed " + std::to_string(seed) + ", step " + std::to_string(step) + ": " + difference).c_str());
            }
        }
    }

    // A change during which memory runs out, at each of its allocations in
    // turn, leaves the map as it was and whole; then it is made.
    void aFailedAllocationLeavesTheMapAsItWas()
    {
        RowMap map(ModelBytesOfLines);
        RowMapModel model;
        for (const RowMapStep &step : {wrap, Reset(2000), Measure(100, RowsEvery(700, 3, 2)), Measure(1200, {300})})
            model.Apply(step, map);
        const RowMapStep changes[] = {
            Measure(300, {7}),
            Measure(790, RowsEvery(40, 3, 4)),
            Measure(1199, {1, 1, 1}),
            Replace(250, 500, 3),
            Replace(0, 0, 10),
            Replace(1190, 20, 0),
            Reset(5000),
            unwrap,
            wrap,
        };
        for (size_t c = 0; c < std::size(changes); ++c) {
            const RowMapStep &change = changes[c];
            // Only the copy of the model follows the change, and only the map takes it, so `model`
            // still holds the state that a failed change must leave.
            RowMapModel changed = model;
            changed.Follow(change);
            // With n counted up from 0, the change fails at its first allocation, then at its
            // second, and so on; the first attempt that raises nothing ends the loop.
            for (long n = 0;; ++n) {
                allocations = 0;
                failFrom = n;
                bool failed = false;
                try {
                    ApplyToMap(change, map);
                } catch (const std::bad_alloc &) {
                    failed = true;
                }
                // Failures are switched off before comparing, so the comparison's own allocations
                // succeed.
                failFrom = -1;
                const std::string difference = RowMapDifference(map, failed ? model : changed);
                QVERIFY2(
                    difference.empty(),
                    ("change " + std::to_string(c) + ", allocation " + std::to_string(n) + ": " + difference).c_str());
                if (!failed) break;
            }
            // The next change starts from the state this one made.
            model = changed;
        }
    }

    // Lines of any length: each run of unmeasured lines is estimated as a
    // whole from the bytes it holds now, wherever measurements and edits cut it.
    void estimatesFollowTheBytes()
    {
        std::mt19937 random(7);
        auto below = [&](size_t n) { return size_t(random() % n); };
        std::vector<size_t> lineBytes(2000);
        // Each line holds 2 to 301 bytes, and the edits below keep that range.
        for (size_t &bytes : lineBytes) bytes = 2 + below(300);
        std::vector<size_t> measuredRows(lineBytes.size(), 0);  // 0: not measured
        // The map asks this callback for the bytes of a run of lines. It reads `lineBytes` at call
        // time, so every edit must update `lineBytes` before the map hears of it.
        RowMap map([&](size_t first, size_t lines) {
            return std::accumulate(lineBytes.begin() + long(first), lineBytes.begin() + long(first + lines), size_t(0));
        });
        const RowEstimator estimator = RowEstimator::Wrapped(700, 7);
        map.SetEstimator(estimator);
        map.Reset(lineBytes.size());
        for (int step = 0; step < 300; ++step) {
            const size_t first = below(lineBytes.size());
            // The count is clipped so the range ends inside the text.
            const size_t lines = std::min(1 + below(40), lineBytes.size() - first);
            // Two steps in three measure lines; the rest replace them with 1 to 40 new lines that
            // are not yet measured.
            if (below(3)) {
                std::vector<size_t> rows(lines);
                for (size_t &r : rows) r = 1 + below(3);
                map.SetMeasuredRows(first, rows);
                std::copy(rows.begin(), rows.end(), measuredRows.begin() + long(first));
            } else {
                const size_t inserted = 1 + below(40);
                lineBytes.erase(lineBytes.begin() + long(first), lineBytes.begin() + long(first + lines));
                measuredRows.erase(measuredRows.begin() + long(first), measuredRows.begin() + long(first + lines));
                for (size_t i = 0; i < inserted; ++i) lineBytes.insert(lineBytes.begin() + long(first), 2 + below(300));
                measuredRows.insert(measuredRows.begin() + long(first), inserted, 0);
                map.ReplaceLines(LineReplacement{first, lines, inserted});
            }
            size_t row = 0;
            // The expected rows: a measured line adds its own rows, while a run of unmeasured
            // lines adds one estimate for the whole run, from its line count and total bytes. Only
            // the first line of each run is checked against FirstRowOfLine.
            for (size_t line = 0; line < lineBytes.size();) {
                QCOMPARE(map.FirstRowOfLine(line), row);
                size_t end = line + 1;
                if (measuredRows[line] != 0) {
                    row += measuredRows[line];
                } else {
                    while (end < lineBytes.size() && measuredRows[end] == 0) ++end;
                    row += estimator.Rows(end - line, std::accumulate(lineBytes.begin() + long(line),
                                                                      lineBytes.begin() + long(end), size_t(0)));
                }
                line = end;
            }
            QCOMPARE(map.TotalRows(), row);
        }
    }

    // The view's scroll anchor: corrections above it move its row by exactly
    // what they change, and an edit above moves its line.
    void anchorKeepsItsLine()
    {
        RowMap map(ModelBytesOfLines);
        map.SetEstimator(WrappedEstimator());
        map.Reset(10000);
        RowPlace anchor = map.PlaceOfRow(15001);
        QCOMPARE(anchor.line, size_t(5000));
        QCOMPARE(anchor.rowInLine, size_t(1));

        map.SetMeasuredRows(0, std::vector<size_t>(5000, 1));
        QCOMPARE(map.RowOfPlace(anchor), size_t(5001));
        map.SetMeasuredRows(4000, 2);
        QCOMPARE(map.RowOfPlace(anchor), size_t(5002));
        // Once the anchor's own line is measured at one row, the anchor comes to that line's only
        // row, 5001; at two rows, it is back at 5002.
        map.SetMeasuredRows(5000, 1);
        QCOMPARE(map.RowOfPlace(anchor), size_t(5001));
        map.SetMeasuredRows(5000, 2);
        QCOMPARE(map.RowOfPlace(anchor), size_t(5002));

        const LineReplacement edit{10, 5, 1};
        map.ReplaceLines(edit);
        anchor.line = LineAfter(edit, anchor.line);
        QCOMPARE(anchor.line, size_t(4996));
        QCOMPARE(map.RowOfPlace(anchor), size_t(5002 - 5 + 3));
    }

    // A line laid out whose rows are still being found keeps the estimate
    // its layout gave, however the lines around it are measured or replaced
    // (each estimated line is three rows here), and stays to be measured, a
    // run of its own; a place in it keeps its row when the rows become exact.
    void estimateGivenStaysUntilMeasured()
    {
        RowMap map(ModelBytesOfLines);
        map.SetEstimator(WrappedEstimator());
        map.Reset(10000);
        map.SetEstimatedRows(5000, 40);
        QVERIFY(!map.IsMeasured(5000));
        QVERIFY(map.IsEstimateGiven(5000));
        QCOMPARE(map.RowsOfLine(5000), size_t(40));
        // 9999 lines at three estimated rows each, plus the given estimate of 40.
        QCOMPARE(map.TotalRows(), size_t(9999 * 3 + 40));

        map.SetMeasuredRows(4999, 1);
        map.ReplaceLines(LineReplacement{10, 5, 7});
        map.ReplaceLines(LineReplacement{5003, 1, 3});
        RowPlace place{LineAfter(LineReplacement{10, 5, 7}, 5000), 30};
        QCOMPARE(place.line, size_t(5002));
        QVERIFY(map.IsEstimateGiven(5002));
        QCOMPARE(map.RowsOfLine(5002), size_t(40));
        QCOMPARE(map.UnmeasuredLinesAround(5002).first, size_t(5002));
        QCOMPARE(map.UnmeasuredLinesAround(5002).end, size_t(5003));
        QCOMPARE(map.UnmeasuredLinesAround(5003).first, size_t(5003));
        QCOMPARE(map.UnmeasuredLinesAround(5000).end, size_t(5001));

        map.SetMeasuredRows(0, std::vector<size_t>(5002, 1));
        map.SetMeasuredRows(5003, std::vector<size_t>(map.Lines() - 5003, 1));
        QVERIFY(map.NeedsMeasuring());
        QCOMPARE(map.NearestUnmeasuredLine(0), std::optional<size_t>(5002));
        QCOMPARE(map.RowOfPlace(place), size_t(5002 + 30));

        // Measured at 41 rather than the given 40, the line gets an exact count. The place still
        // maps to row 5032, because the lines above it did not change.
        map.SetMeasuredRows(5002, 41);
        QVERIFY(map.IsMeasured(5002));
        QVERIFY(!map.IsEstimateGiven(5002));
        QVERIFY(!map.NeedsMeasuring());
        QCOMPARE(map.RowOfPlace(place), size_t(5002 + 30));
        QCOMPARE(map.TotalRows(), map.Lines() - 1 + 41);
    }

    // 100 MB of 60-byte lines, every line measured: runs of one-row lines cost
    // nothing per line, varied rows a byte or two.
    void memoryPerLine_data()
    {
        QTest::addColumn<size_t>("every");
        QTest::addColumn<double>("bytesPerLine");
        QTest::newRow("one row each") << size_t(1) << 0.001;
        QTest::newRow("two rows every seventh line") << size_t(7) << 2.0;
        QTest::newRow("two rows every other line") << size_t(2) << 2.0;
    }

    void memoryPerLine()
    {
        QFETCH(size_t, every);
        QFETCH(double, bytesPerLine);
        // 1.7 million lines of 62 bytes each (60 plus a CR LF) come to about 100 MB.
        const size_t lines = 1700000;
        RowMap map([](size_t, size_t count) { return count * 62; });
        map.SetEstimator(RowEstimator::Wrapped(800, 8));
        map.Reset(lines);
        const std::vector<size_t> rows = RowsEvery(1000, every, every == 1 ? 1 : 2);
        // The same 1000-line pattern is measured block by block; 1,700,000 is a whole number of
        // blocks, so every line is measured.
        for (size_t first = 0; first < lines; first += rows.size()) map.SetMeasuredRows(first, rows);
        QCOMPARE(map.MeasuredLines(), lines);
        // The one-row case allows under 0.001 bytes per line, which is fewer than 1700 bytes for
        // the whole map.
        QVERIFY2(double(map.HeldBytes()) / lines < bytesPerLine, std::to_string(map.HeldBytes()).c_str());
    }

    // After any edit, the lines before the replaced range and after it are
    // the lines that were there, and the range holds every line that changed.
    void linesReplacedByAnEdit()
    {
        std::mt19937 random(19);
        // CR and LF each fill two of the five places, so edits often make, split and join CR LF
        // pairs as well as leaving lone CRs and LFs.
        static const char alphabet[] = {'\r', '\n', 'a', '\r', '\n'};
        auto bytes = [&](size_t count) {
            std::string out;
            for (size_t i = 0; i < count; ++i) out += alphabet[random() % sizeof alphabet];
            return out;
        };
        std::string text = bytes(40);
        for (int step = 0; step < 20000; ++step) {
            // Trimming from the front keeps the text at a few hundred bytes, so splitting it into
            // lines on every step stays cheap.
            if (text.size() > 200) text.erase(0, 100);
            const size_t position = random() % (text.size() + 1);
            const size_t removed = std::min<size_t>(random() % 6, text.size() - position);
            const std::string inserted = bytes(random() % 6);
            const std::vector<std::string> before = LinesOf(text);
            text.replace(position, removed, inserted);
            const std::vector<std::string> after = LinesOf(text);
            const LineReplacement replaced =
                LinesReplacedBy(position, inserted.size(), before.size(), after.size(),
                                [&](size_t p) { return LineOf(text, std::min(p, text.size())); });
            const std::string what = "step " + std::to_string(step);
            // At least one line is always counted as removed and inserted, even when the edit
            // touches no break.
            QVERIFY2(replaced.removedLines >= 1 && replaced.insertedLines >= 1, what.c_str());
            QVERIFY2(replaced.firstLine + replaced.removedLines <= before.size(), what.c_str());
            QVERIFY2(replaced.firstLine + replaced.insertedLines <= after.size(), what.c_str());
            for (size_t line = 0; line < replaced.firstLine; ++line)
                QVERIFY2(before[line] == after[line], what.c_str());
            // Lines after the range must reappear unchanged at the line to which LineAfter moves
            // them.
            for (size_t line = replaced.firstLine + replaced.removedLines; line < before.size(); ++line)
                QVERIFY2(before[line] == after[LineAfter(replaced, line)], what.c_str());
        }
    }
};

QTEST_GUILESS_MAIN(TestRowMap)
#include "test_row_map.moc"
