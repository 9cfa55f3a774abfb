// Pairpad's benchmark. It drives the program's own window, panes and commands
// under the offscreen platform, on text files it makes in a temporary folder,
// and prints each figure as the median of several runs with their minimum and
// maximum. The last lines of the output carry one figure each, as
// "name value unit". The references are a read-and-count-line-breaks floor
// and a stock QPlainTextEdit loading the same file. What it reads of a pane's
// text control, whichever the memo is built on, comes from its PaneProbe.
//
//   pairpad_bench [--quick] [--runs N] [--size MB] [--only a,b,...] [--keep] [--no-journal]
//
// --quick uses 20 MB where the full run uses 100 MB. --only runs some groups:
// floor, storage, load, open, jump, crlf, sizes, key, keys, font, clipboard,
// journal, sync, toggle, save, huge, long, longjump, longkeys, below,
// undosaved, startup, ref, rows, measure. The group huge keeps its large file
// (20 GB, 2 GB with --quick) beside the benchmark, to be made once. The panes keep journals of their unsaved text as the program's
// do; --no-journal turns them off, to compare.
// The group longkeys (keys in the 20 MB line, each of which can take the
// window for a minute) runs in a full run or when named, not with --quick
// alone.
#include "application.h"
#include "bench_clock.h"
#include "file_line_index.h"
#include "line_measure.h"
#include "line_wrap.h"
#include "version.h"
#include "main.h"
#include "text_storage.h"
#include "text_storage_sink.h"
#include "pane_probe.h"
#include "stored_chunks.h"
#include "textfile.h"
#include "row_map.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QClipboard>
#include <QKeyEvent>
#include <QWheelEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <fcntl.h>
#include <functional>
#include <future>
#include <malloc.h>
#include <memory>
#include <optional>
#include <poll.h>
#include <set>
#include <signal.h>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

// ---- Clock, memory, statistics ----------------------------------------------

const double MiB = 1024.0 * 1024.0;

// Resident memory of this process, in bytes.
double residentBytes()
{
    long pages = 0, resident = 0;
    if (FILE *f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return double(resident) * double(sysconf(_SC_PAGESIZE));
}

// Peak resident memory since the last resetPeak(), in bytes.
double peakResidentBytes()
{
    double kb = 0;
    if (FILE *f = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, f))
            if (std::strncmp(line, "VmHWM:", 6) == 0) kb = std::atof(line + 6);
        std::fclose(f);
    }
    return kb * 1024.0;
}

void resetPeak()
{
    if (FILE *f = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", f);
        std::fclose(f);
    }
}

double residentOfProcessMiB(pid_t pid)
{
    double kb = 0;
    std::string path = "/proc/" + std::to_string(pid) + "/status";
    if (FILE *f = std::fopen(path.c_str(), "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, f))
            if (std::strncmp(line, "VmRSS:", 6) == 0) kb = std::atof(line + 6);
        std::fclose(f);
    }
    return kb / 1024.0;
}

struct Samples {
    std::vector<double> values;
    void add(double v) { values.push_back(v); }
    bool empty() const { return values.empty(); }
    double median() const
    {
        if (values.empty()) return NAN;
        std::vector<double> v = values;
        std::sort(v.begin(), v.end());
        size_t n = v.size();
        return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    }
    double min() const { return values.empty() ? NAN : *std::min_element(values.begin(), values.end()); }
    double max() const { return values.empty() ? NAN : *std::max_element(values.begin(), values.end()); }
};

std::string format(double v)
{
    char buffer[64];
    if (std::isnan(v)) return "nan";
    if (std::fabs(v) >= 100) std::snprintf(buffer, sizeof buffer, "%.0f", v);
    else if (std::fabs(v) >= 10) std::snprintf(buffer, sizeof buffer, "%.1f", v);
    else std::snprintf(buffer, sizeof buffer, "%.2f", v);
    return buffer;
}

struct Figure {
    std::string name;
    std::string unit;
    Samples samples;
    std::string note;
};

// A deque: references to figures stay valid as more are added.
std::deque<Figure> figures;

Figure &figure(const std::string &name, const std::string &unit)
{
    for (Figure &f : figures)
        if (f.name == name) return f;
    figures.push_back({name, unit, {}, {}});
    return figures.back();
}

void say(const std::string &text)
{
    std::printf("%s\n", text.c_str());
    std::fflush(stdout);
}

void report(const Figure &f)
{
    say("  " + f.name + ": median " + format(f.samples.median()) + " " + f.unit + "  (min " + format(f.samples.min()) +
        ", max " + format(f.samples.max()) + ", " + std::to_string(f.samples.values.size()) + " runs)" +
        (f.note.empty() ? "" : "  " + f.note));
}

// ---- Test files ---------------------------------------------------------------

// A small fast generator, so that every run sees the same text.
struct Random {
    uint64_t state;
    explicit Random(uint64_t seed) : state(seed) {}
    uint32_t next()
    {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return uint32_t(state >> 16);
    }
    int between(int low, int high) { return low + int(next() % uint32_t(high - low + 1)); }
};

void writeFile(const std::string &path, const std::string &bytes)
{
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) throw std::runtime_error("cannot create " + path);
    const char *p = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw std::runtime_error("cannot write " + path);
        p += n;
        left -= size_t(n);
    }
    ::close(fd);
}

// ASCII lines of 20 to 100 characters: words of letters separated by spaces.
std::string makeLines(size_t bytes, const char *eol, uint64_t seed)
{
    Random random(seed);
    std::string text;
    text.reserve(bytes + 256);
    const size_t eolLength = std::strlen(eol);
    while (text.size() < bytes) {
        const int length = random.between(20, 100);
        int written = 0;
        while (written < length) {
            if (written > 0) {
                text += ' ';
                ++written;
                if (written == length) break;
            }
            int word = std::min(random.between(1, 10), length - written);
            for (int i = 0; i < word; ++i) text += char('a' + random.next() % 26);
            written += word;
        }
        text.append(eol, eolLength);
    }
    return text;
}

// One line of words with no line break at all.
std::string makeLongLine(size_t bytes, uint64_t seed)
{
    Random random(seed);
    std::string text;
    text.reserve(bytes + 16);
    while (text.size() < bytes) {
        if (!text.empty()) text += ' ';
        int word = random.between(1, 10);
        for (int i = 0; i < word; ++i) text += char('a' + random.next() % 26);
    }
    text.resize(bytes);
    return text;
}

// Short lines, then one line of `longBytes` with Hebrew words every KiB,
// so that the long line, below the first screen, needs shaping here and there.
std::string makeLongLineBelow(size_t shortLines, size_t longBytes, uint64_t seed)
{
    std::string text;
    Random random(seed);
    for (size_t line = 0; line < shortLines; ++line) {
        for (int word = random.between(2, 8); word > 0; --word)
            text += std::string(size_t(random.between(1, 9)), char('a' + random.next() % 26)) + ' ';
        text += '\n';
    }
    const std::string hebrew = " \xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d \xd7\xa2\xd7\x95\xd7\x9c\xd7\x9d ";
    std::string line = makeLongLine(longBytes, seed + 1);
    for (size_t at = 1024; at + hebrew.size() < line.size(); at += 1024) line.replace(at, hebrew.size(), hebrew);
    return text + line;
}

// ---- Watching the panes ---------------------------------------------------------

// A heartbeat keeps the waiting loop turning while nothing else happens.
QTimer *heartbeat = nullptr;

void spinFor(double ms)
{
    const double end = nowMs() + ms;
    spinUntil([&] { return nowMs() >= end; }, ms + 1000);
}

// As spinUntil, and a wait that times out ends the group with a message
// rather than giving a figure.
void waitFor(const std::function<bool()> &done, double timeoutMs, const std::string &what)
{
    if (!spinUntil(done, timeoutMs))
        throw std::runtime_error("gave up after " + format(timeoutMs / 1000) + " s waiting for " + what);
}

struct Panes {
    std::unique_ptr<PaneProbe> left;
    std::unique_ptr<PaneProbe> right;
};
Panes panes;

PaneProbe &probeOf(TMemo *memo) { return memo == fmMain->mmLeft ? *panes.left : *panes.right; }

// Until neither pane has work left and every pending paint is done.
void settle(double timeoutMs = 20 * 60 * 1000.0)
{
    waitFor([] { return !panes.left->MeasuringPending() && !panes.right->MeasuringPending(); }, timeoutMs,
            "the panes to finish wrapping");
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    spinFor(30);
}

void clearPanes()
{
    fmMain->mmLeft->Lines()->Clear();
    fmMain->mmRight->Lines()->Clear();
    settle();
}

// The window's pane of a memo.
TPane &paneOf(TMemo *memo) { return memo == fmMain->mmLeft ? *fmMain->LeftPane : *fmMain->RightPane; }

// Lets each pane's probe learn what it needs to tell the pane's idle work
// from a small file loaded into the pane.
bool calibrateProbes(const std::string &smallFile)
{
    for (TMemo *memo : {fmMain->mmLeft, fmMain->mmRight})
        if (!probeOf(memo).Calibrate([&] { paneOf(memo).LoadMemo(smallFile); })) return false;
    clearPanes();
    return true;
}

// A 10 ms timer: the gaps between its ticks are the times the event loop
// was busy. It also notices when a pane's wrapping is complete.
class StallClock {
public:
    explicit StallClock(const PaneProbe &pane) : pane_(pane)
    {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
    }
    void start()
    {
        ticks_.clear();
        startedAt_ = nowMs();
        wrappedAt_ = 0;
        timer_.start();
    }
    void stop() { timer_.stop(); }
    bool wrapped() const { return wrappedAt_ > 0; }
    double wrappedAt() const { return wrappedAt_; }
    double startedAt() const { return startedAt_; }
    // Longest time between two ticks that both come after `from`, or the
    // tick before it.
    double longestGapAfter(double from) const
    {
        double longest = 0;
        for (size_t i = 1; i < ticks_.size(); ++i)
            if (ticks_[i] > from && ticks_[i - 1] >= from) longest = std::max(longest, ticks_[i] - ticks_[i - 1]);
        return longest;
    }
    // As longestGapAfter, `from` counted as a tick: a gap that began
    // before it counts from it.
    double longestGapFrom(double from) const
    {
        double longest = 0, last = from;
        for (const double tick : ticks_)
            if (tick > from) longest = std::max(longest, tick - last), last = tick;
        return longest;
    }
    double firstTick() const { return ticks_.empty() ? 0 : ticks_.front(); }
    size_t tickCount() const { return ticks_.size(); }

private:
    void tick()
    {
        const double now = nowMs();
        ticks_.push_back(now);
        if (!wrappedAt_ && !pane_.MeasuringPending()) wrappedAt_ = now;
    }
    const PaneProbe &pane_;
    QTimer timer_;
    std::vector<double> ticks_;
    double startedAt_ = 0;
    double wrappedAt_ = 0;
};

// ---- The measurements -----------------------------------------------------------

struct Options {
    bool quick = false;
    int runs = 3;
    int sizeMB = 100;
    std::set<std::string> only;
    bool keep = false;
    bool journal = true;
    std::string pairpad = PAIRPAD_BINARY;
    std::string probe = PAIRPAD_PAINT_PROBE;
    bool wants(const std::string &group) const { return only.empty() || only.count(group); }
    // A group too slow for the quick check of every run.
    bool wantsSlow(const std::string &group) const { return only.count(group) || (only.empty() && !quick); }
};

Options options;

struct Files {
    std::string lf1, lf20, lfMain, crlfMain, longLine, longBelow;
    double mainBytes = 0, longBytes = 0;
};

Files files;

double fileBytes(const std::string &path)
{
    QFile f(QString::fromStdString(path));
    return double(f.size());
}

// Reading the whole file and counting its line breaks: the least any load
// can do. The bytes go to memory the process has not used before, as a
// load's must; with `hugePages` that memory first asks the kernel for huge
// pages, the cheapest it has (Pairpad's reader asks for them too).
double floorReadScan(const std::string &path, long &lineBreaks, bool hugePages)
{
    const double t0 = nowMs();
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error("cannot open " + path);
    struct stat st;
    fstat(fd, &st);
    const size_t size = size_t(st.st_size);
    void *memory = ::mmap(nullptr, size + 1, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) throw std::runtime_error("out of memory");
    if (hugePages) ::madvise(memory, size + 1, MADV_HUGEPAGE);
    char *buffer = static_cast<char *>(memory);
    size_t used = 0;
    while (used < size) {
        ssize_t n = ::read(fd, buffer + used, size - used);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        used += size_t(n);
    }
    ::close(fd);
    long count = 0;
    const char *p = buffer, *end = p + used;
    while ((p = static_cast<const char *>(std::memchr(p, '\n', size_t(end - p))))) {
        ++count;
        ++p;
    }
    lineBreaks = count;
    const double ms = nowMs() - t0;
    ::munmap(memory, size + 1);
    return ms;
}

struct LoadResult {
    double loadCallMs = 0;  // LoadMemo returned
    double paintMs = 0;  // first paint of the text
    double wrapMs = 0;  // whole text wrapped
    double maxStallMs = 0;  // longest gap after the first paint
    double maxStallFromPaintMs = 0;  // the same, counted from the first paint's end
    double loadStallMs = 0;  // the gap the load itself makes
    double rssPaintBytes = 0;
    double rssWrapBytes = 0;
    double peakBytes = 0;
    long docLines = 0;
    long shownLines = 0;
    bool wrapped = false;
};

LoadResult loadIntoPane(TMemo *memo, const std::string &path, bool waitForWrap)
{
    PaneProbe &pane = probeOf(memo);
    memo->Lines()->Clear();
    settle();
    malloc_trim(0);
    const double rss0 = residentBytes();
    resetPeak();
    const long paintsBefore = pane.Paints();

    LoadResult r;
    StallClock clock(pane);
    clock.start();
    const double t0 = clock.startedAt();
    paneOf(memo).LoadMemo(path);
    r.loadCallMs = nowMs() - t0;
    if (!spinUntil([&] { return pane.Paints() > paintsBefore; }, 10 * 60 * 1000.0))
        throw std::runtime_error("the pane was never painted after loading " + path);
    const double firstPaint = pane.LastPaintMs();  // later paints follow as wrapping goes on
    r.paintMs = firstPaint - t0;
    r.rssPaintBytes = residentBytes() - rss0;
    r.peakBytes = peakResidentBytes() - rss0;  // the load itself, up to its first paint
    r.loadStallMs = clock.firstTick() - t0;
    if (waitForWrap) {
        r.wrapped = spinUntil([&] { return clock.wrapped(); }, 30 * 60 * 1000.0);
        r.wrapMs = (r.wrapped ? clock.wrappedAt() : nowMs()) - t0;
        r.maxStallMs = clock.longestGapAfter(firstPaint);
        r.maxStallFromPaintMs = clock.longestGapFrom(firstPaint);
        r.rssWrapBytes = residentBytes() - rss0;
    }
    clock.stop();
    r.docLines = pane.TextLines();
    r.shownLines = pane.ShownRows();
    return r;
}

// A stock QPlainTextEdit that notes when it has painted.
class ReferenceEdit : public QPlainTextEdit {
public:
    long paints = 0;
    double lastPaint = 0;

protected:
    void paintEvent(QPaintEvent *e) override
    {
        QPlainTextEdit::paintEvent(e);
        ++paints;
        lastPaint = nowMs();
    }
};

void measureFloor()
{
    say("Floor: read the file and count its line breaks");
    Figure &f = figure("floor_read_scan_ms", "ms");
    long breaks = 0;
    floorReadScan(files.lfMain, breaks, true);  // the file is in the page cache from now on
    Samples ordinaryPages;
    for (int i = 0; i < std::max(options.runs, 5); ++i) {
        f.samples.add(floorReadScan(files.lfMain, breaks, true));
        ordinaryPages.add(floorReadScan(files.lfMain, breaks, false));
    }
    f.note = std::to_string(breaks) + " line breaks";
    report(f);
    say("  the same into ordinary 4 KiB pages: median " + format(ordinaryPages.median()) + " ms (min " +
        format(ordinaryPages.min()) + ", max " + format(ordinaryPages.max()) + ")");
}

// The text view's storage on its own: the main file read into it through the
// reader, as a pane will load it (and the part of that spent in the storage
// taking in what the reader wrote into its block: the line index), then
// single keys typed into it. "Far" keys go by turns to the start, the middle
// and the end, each away from the last.
class TimedStorageSink : public TextStorageSink {
public:
    using TextStorageSink::TextStorageSink;
    void Wrote(size_t size) override
    {
        const double t0 = nowMs();
        TextStorageSink::Wrote(size);
        appendMs += nowMs() - t0;
    }
    double appendMs = 0;
};

void measureStorage()
{
    say("The text view's storage alone: the main file read into it, then keys in its middle and far apart");
    Figure &load = figure("storage_load_ms", "ms");
    Figure &append = figure("storage_append_ms", "ms");
    Figure &peak = figure("storage_peak_x", "x");
    Figure &key = figure("storage_key_us", "us");
    Figure &far = figure("storage_key_far_us", "us");
    for (int i = 0; i < options.runs; ++i) {
        malloc_trim(0);
        const double rss0 = residentBytes();
        resetPeak();
        const double t0 = nowMs();
        auto text = std::make_unique<TextStorage>();
        TimedStorageSink sink(*text);
        ReadTextFile(files.lfMain, TMemo::Capacity(), sink);
        load.samples.add(nowMs() - t0);
        append.samples.add(sink.appendMs);
        peak.samples.add((peakResidentBytes() - rss0) / files.mainBytes);
        const size_t middle = text->LengthBytes() / 2;
        for (size_t k = 0; k < 100; ++k) {
            const double k0 = nowMs();
            text->Insert(middle + k, "x", 1);
            key.samples.add((nowMs() - k0) * 1e3);
        }
        for (size_t k = 0; k < 99; ++k) {
            const size_t length = text->LengthBytes();
            const size_t position = k % 3 == 0 ? 0 : k % 3 == 1 ? length / 2 : length;
            const double k0 = nowMs();
            text->Insert(position, "x", 1);
            far.samples.add((nowMs() - k0) * 1e3);
        }
        say("  run " + std::to_string(i + 1) + ": loaded in " + format(load.samples.values.back()) + " ms, " +
            format(sink.appendMs) + " ms of it taking in the written bytes, " + std::to_string(text->LineCount()) +
            " lines, " + std::to_string(text->Pieces()) + " pieces after the keys, " +
            format(double(text->HeldBytes()) / MiB) + " MiB of blocks");
    }
    report(load);
    report(append);
    const Figure &fl = figure("floor_read_scan_ms", "ms");
    if (!fl.samples.empty()) {
        say("  storage_load_ms / floor_read_scan_ms = " + format(load.samples.median() / fl.samples.median()) + "x");
        say("  storage_append_ms / floor_read_scan_ms = " + format(append.samples.median() / fl.samples.median()) +
            "x");
    }
    report(peak);
    report(key);
    report(far);
}

void measureLoad()
{
    say("Load of the LF file into the left pane, wrap on, to first paint, then background wrapping");
    Figure &load = figure("load_ms", "ms");
    Figure &rssPaint = figure("rss_at_paint_x", "x");
    Figure &rssWrap = figure("rss_after_wrap_x", "x");
    Figure &wrap = figure("bg_wrap_ms", "ms");
    Figure &stall = figure("max_stall_ms", "ms");
    Figure &peak = figure("peak_load_x", "x");
    Samples loadCall, loadStall;
    bool allWrapped = true;
    for (int i = 0; i < options.runs; ++i) {
        LoadResult r = loadIntoPane(fmMain->mmLeft, files.lfMain, true);
        load.samples.add(r.paintMs);
        loadCall.add(r.loadCallMs);
        loadStall.add(r.loadStallMs);
        rssPaint.samples.add(r.rssPaintBytes / files.mainBytes);
        rssWrap.samples.add(r.rssWrapBytes / files.mainBytes);
        peak.samples.add(r.peakBytes / files.mainBytes);
        wrap.samples.add(r.wrapMs);
        stall.samples.add(r.maxStallMs);
        allWrapped = allWrapped && r.wrapped;
        say("  run " + std::to_string(i + 1) + ": LoadMemo " + format(r.loadCallMs) + " ms, painted " +
            format(r.paintMs) + " ms, wrapped " + format(r.wrapMs) + " ms" + (r.wrapped ? "" : " (NOT finished)") +
            ", " + std::to_string(r.docLines) + " lines shown as " + std::to_string(r.shownLines) +
            ", memory at paint " + format(r.rssPaintBytes / MiB) + " MiB, after wrap " + format(r.rssWrapBytes / MiB) +
            " MiB, peak " + format(r.peakBytes / MiB) + " MiB, longest stall " + format(r.maxStallMs) + " ms");
    }
    if (!allWrapped) wrap.note = "(wrapping did not finish in the time allowed)";
    report(load);
    const Figure &fl = figure("floor_read_scan_ms", "ms");
    if (!fl.samples.empty())
        say("  load_ms / floor_read_scan_ms = " + format(load.samples.median() / fl.samples.median()) + "x");
    say("  LoadMemo call alone: median " + format(loadCall.median()) +
        " ms; the event loop's first turn after the load start: " + format(loadStall.median()) + " ms");
    report(rssPaint);
    report(rssWrap);
    report(peak);
    report(wrap);
    report(stall);
}

// Answers the next open dialog as a person would, the name typed into its
// field, and notes the moment it is accepted.
class OpenDialogAnswer {
public:
    explicit OpenDialogAnswer(std::string path) : path_(std::move(path))
    {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this] { poll(); });
        timer_.start();
    }
    double acceptedAt() const { return acceptedAt_; }

private:
    void poll()
    {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!dialog) return;
        timer_.stop();
        auto *name = dialog->findChild<QLineEdit *>("fileNameEdit");
        if (!name) {  // left unanswered: the caller reports it
            dialog->reject();
            return;
        }
        name->setText(QString::fromStdString(path_));
        acceptedAt_ = nowMs();
        static_cast<QDialog *>(dialog)->accept();
    }
    std::string path_;
    QTimer timer_;
    double acceptedAt_ = 0;
};

void measureOpenPath()
{
    say("Open Left clicked in the shown window, the dialog answered with the LF file: acceptance to first paint");
    Figure &f = figure("open_path_ms", "ms");
    Samples loadCall;
    for (int i = 0; i < options.runs; ++i) {
        fmMain->mmLeft->Lines()->Clear();
        settle();
        malloc_trim(0);
        const long before = panes.left->Paints();
        OpenDialogAnswer answer(files.lfMain);
        fmMain->mFileLOpenClick();
        const double returned = nowMs();
        if (!answer.acceptedAt()) throw std::runtime_error("the open dialog was not answered");
        if (!spinUntil([&] { return panes.left->Paints() > before; }, 10 * 60 * 1000.0))
            throw std::runtime_error("the pane was never painted after opening " + files.lfMain);
        f.samples.add(panes.left->LastPaintMs() - answer.acceptedAt());
        loadCall.add(returned - answer.acceptedAt());
    }
    report(f);
    say("  acceptance until the command returned: median " + format(loadCall.median()) + " ms");
    const Figure &load = figure("load_ms", "ms");
    if (!load.samples.empty())
        say("  open_path_ms - load_ms = " + format(f.samples.median() - load.samples.median()) + " ms");
}

// Sends an event to the pane as the window system would and answers the
// time until the pane has painted since; a pane not painted within
// `timeoutMs` ends the group.
double untilPainted(PaneProbe &pane, const std::function<void()> &send, double timeoutMs = 10 * 60 * 1000.0)
{
    const long before = pane.Paints();
    const double t0 = nowMs();
    send();
    waitFor([&] { return pane.Paints() > before; }, timeoutMs, "the pane to paint");
    return pane.LastPaintMs() - t0;
}

// A key pressed and released in the pane, as the window system sends it.
void sendKey(PaneProbe &pane, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
             const QString &text = QString())
{
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QCoreApplication::sendEvent(pane.Control(), &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
    QCoreApplication::sendEvent(pane.Control(), &release);
}

// A key pressed and released in the pane, until painted.
double keyUntilPainted(PaneProbe &pane, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
                       const QString &text = QString())
{
    return untilPainted(pane, [&] { sendKey(pane, key, modifiers, text); });
}

// Puts the caret of the pane at a position, scrolled into view, and lets the
// pane settle.
void caretTo(TMemo *memo, long long position)
{
    memo->SetSelStart(position);
    memo->SetSelLength(0);
    settle();
}

// Ctrl+End pressed as soon as the loaded text is first painted, while the
// text is still being wrapped in the background, until the end is painted.
void measureJumpEnd()
{
    say("Ctrl+End in the left pane right after loading the LF file, wrap on, until painted");
    Figure &f = figure("jump_end_ms", "ms");
    TMemo *memo = fmMain->mmLeft;
    PaneProbe &pane = *panes.left;
    for (int i = 0; i < options.runs; ++i) {
        const LoadResult r = loadIntoPane(memo, files.lfMain, false);
        memo->SetFocus();
        const bool stillWrapping = pane.MeasuringPending();
        f.samples.add(keyUntilPainted(pane, Qt::Key_End, Qt::ControlModifier));
        const bool atEnd = memo->SelStart() == memo->GetTextLen();
        say("  run " + std::to_string(i + 1) + ": " + format(f.samples.values.back()) + " ms after a load of " +
            format(r.paintMs) + " ms" + (stillWrapping ? ", wrapping still going" : ", already wrapped") +
            (atEnd ? "" : ", caret NOT at the end"));
        if (!atEnd) throw std::runtime_error("Ctrl+End did not move the caret to the end");
        if (f.samples.values.back() > 10000) {
            say("  a freeze of over 10 s is not repeated");
            break;
        }
    }
    report(f);
    clearPanes();
}

void measureLoadCrlf()
{
    say("Load of the CR LF file into the left pane, wrap on, to first paint");
    Figure &f = figure("load_crlf_ms", "ms");
    for (int i = 0; i < options.runs; ++i) {
        const LoadResult r = loadIntoPane(fmMain->mmLeft, files.crlfMain, false);
        f.samples.add(r.paintMs);
        say("  run " + std::to_string(i + 1) + ": LoadMemo " + format(r.loadCallMs) + " ms, painted " +
            format(r.paintMs) + " ms, memory at paint " + format(r.rssPaintBytes / MiB) + " MiB, peak " +
            format(r.peakBytes / MiB) + " MiB");
    }
    report(f);
}

void measureSizes()
{
    say("Load to first paint by size (LF)");
    for (auto &[label, path] : std::vector<std::pair<std::string, std::string>>{{"1", files.lf1}, {"20", files.lf20}}) {
        Samples s;
        for (int i = 0; i < options.runs; ++i) s.add(loadIntoPane(fmMain->mmLeft, path, false).paintMs);
        say("  " + label + " MB: median " + format(s.median()) + " ms (min " + format(s.min()) + ", max " +
            format(s.max()) + ")");
    }
}

// Loads the main LF file into both panes and, unless told otherwise, waits
// until both are wrapped.
void loadBoth(bool waitForWrap = true)
{
    if (fmMain->mmLeft->GetTextLen() == 0 || fmMain->mmRight->GetTextLen() == 0 ||
        fmMain->sbName->Panel(0).Text() != files.lfMain || fmMain->sbName->Panel(1).Text() != files.lfMain) {
        fmMain->LeftPane->LoadMemo(files.lfMain);
        fmMain->RightPane->LoadMemo(files.lfMain);
    }
    if (waitForWrap) settle();
}

void measureKeyAtEnd()
{
    say("One typed character at the end of the left pane, until repainted (whole text wrapped)");
    loadBoth();
    TMemo *memo = fmMain->mmLeft;
    PaneProbe &pane = *panes.left;
    memo->SetFocus();
    caretTo(memo, memo->GetTextLen());
    const long long lengthBefore = memo->GetTextLen();
    Figure &f = figure("key_end_ms", "ms");
    for (int i = 0; i < std::max(options.runs, 5); ++i) {
        f.samples.add(keyUntilPainted(pane, Qt::Key_X, Qt::NoModifier, "x"));
        settle();
    }
    report(f);
    // Put the text back as it was: the typed keys selected and deleted.
    const long long typed = std::max(options.runs, 5);
    if (memo->GetTextLen() != lengthBefore + typed) throw std::runtime_error("the keys did not type into the pane");
    memo->SetSelStart(memo->GetTextLen() - typed);
    memo->SetSelLength(typed);
    sendKey(pane, Qt::Key_Delete);
    if (memo->GetTextLen() != lengthBefore) throw std::runtime_error("Delete did not take the typed keys away again");
    memo->SetModified(false);
    settle();
}

// Keys and the wheel in the left pane holding the main file, wrapped: a key
// at the start right after one at the end (far from the last edit), one in
// the middle, Page Down and a wheel step, each until repainted.
void measureKeys()
{
    say("Keys in the left pane holding the main file, wrapped, each until repainted");
    loadBoth();
    TMemo *memo = fmMain->mmLeft;
    PaneProbe &pane = *panes.left;
    memo->SetFocus();
    Figure &start = figure("key_start_ms", "ms");
    Figure &middle = figure("key_middle_ms", "ms");
    for (int i = 0; i < options.runs; ++i) {
        caretTo(memo, memo->GetTextLen());
        keyUntilPainted(pane, Qt::Key_X, Qt::NoModifier, "x");
        caretTo(memo, 0);
        start.samples.add(keyUntilPainted(pane, Qt::Key_X, Qt::NoModifier, "x"));
        caretTo(memo, memo->GetTextLen() / 2);
        middle.samples.add(keyUntilPainted(pane, Qt::Key_X, Qt::NoModifier, "x"));
    }
    report(start);
    report(middle);
    caretTo(memo, 0);
    Figure &page = figure("page_down_ms", "ms");
    for (int i = 0; i < std::max(options.runs, 5); ++i) {
        page.samples.add(keyUntilPainted(pane, Qt::Key_PageDown));
        settle();
    }
    report(page);
    Figure &wheel = figure("wheel_step_ms", "ms");
    QWidget *viewport = pane.Control()->viewport();
    const QPointF at(viewport->width() / 2.0, viewport->height() / 2.0);
    for (int i = 0; i < std::max(options.runs, 5); ++i) {
        wheel.samples.add(untilPainted(pane, [&] {
            QWheelEvent step(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                             Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(viewport, &step);
        }));
        settle();
    }
    report(wheel);
    // The next groups load the file afresh, without the typed keys.
    clearPanes();
}

// A new font on both panes holding the main file, as the Font command sets
// it, until both are repainted.
void measureFont()
{
    say("A new font on both panes holding the main file, wrapped, until both are repainted");
    loadBoth();
    Figure &f = figure("font_ms", "ms");
    const TFont original = fmMain->mmLeft->Font();
    TFont larger = original;
    larger.Height = original.Height - 3;
    for (int i = 0; i < options.runs; ++i) {
        const long left = panes.left->Paints(), right = panes.right->Paints();
        const double t0 = nowMs();
        fmMain->mmRight->SetFont(i % 2 ? original : larger);
        fmMain->mmLeft->SetFont(i % 2 ? original : larger);
        waitFor([&] { return panes.left->Paints() > left && panes.right->Paints() > right; }, 60 * 1000.0,
                "both panes to paint");
        f.samples.add(std::max(panes.left->LastPaintMs(), panes.right->LastPaintMs()) - t0);
        // The next font comes at once: the panes need not finish wrapping
        // in the background first.
        for (int k = 0; k < 3; ++k) QCoreApplication::processEvents();
    }
    report(f);
    fmMain->mmRight->SetFont(original);
    fmMain->mmLeft->SetFont(original);
    settle();
}

// Select all and Copy in the left pane holding the main file; that text
// pasted at the end of the right pane until repainted, and the paste undone
// until repainted.
void measureClipboard()
{
    say("Select all and Copy of the main file, its paste into the other pane and the paste undone");
    loadBoth();
    TMemo *left = fmMain->mmLeft, *right = fmMain->mmRight;
    Figure &copy = figure("copy_all_ms", "ms");
    Figure &paste = figure("paste_ms", "ms");
    Figure &undo = figure("undo_paste_ms", "ms");
    for (int i = 0; i < options.runs; ++i) {
        // The memos' own commands, as the Edit menu runs them on the pane
        // with the focus: the offscreen window need not hold the focus.
        const double t0 = nowMs();
        QKeyEvent selectAll(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier);
        QCoreApplication::sendEvent(panes.left->Control(), &selectAll);
        left->CopyToClipboard();
        copy.samples.add(nowMs() - t0);
        settle();
        caretTo(right, right->GetTextLen());
        const long long before = right->GetTextLen();
        paste.samples.add(untilPainted(
            *panes.right, [right] { right->PasteFromClipboard(); }, 60 * 1000.0));
        if (right->GetTextLen() != before + left->GetTextLen())
            throw std::runtime_error("the paste did not put the copied text into the other pane");
        settle();
        undo.samples.add(keyUntilPainted(*panes.right, Qt::Key_Z, Qt::ControlModifier));
        if (right->GetTextLen() != before) throw std::runtime_error("Ctrl+Z did not undo the paste");
        settle();
    }
    report(copy);
    report(paste);
    report(undo);
    QApplication::clipboard()->clear();
    clearPanes();
}

void measureSyncStep()
{
    say("One step of the synchronising bar, both panes holding the main file, until both are repainted");
    loadBoth();
    fmMain->mViewSynchro->Click();
    settle();
    auto *bar = static_cast<QScrollBar *>(fmMain->sbM->Widget());
    Figure &f = figure("sync_step_ms", "ms");
    const int steps = std::max(options.runs, 10);
    for (int i = 0; i < steps; ++i) {
        const long left = panes.left->Paints(), right = panes.right->Paints();
        const double t0 = nowMs();
        bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        waitFor([&] { return panes.left->Paints() > left && panes.right->Paints() > right; }, 60 * 1000.0,
                "both panes to paint");
        f.samples.add(std::max(panes.left->LastPaintMs(), panes.right->LastPaintMs()) - t0);
        settle();
    }
    say("  bar at " + std::to_string(bar->value()) + " of " + std::to_string(bar->maximum()));
    report(f);
    fmMain->mViewSynchro->Click();  // off again: word wrap as before
    settle();
}

void measureWrapToggle()
{
    say("Word Wrap clicked on with both panes holding the main file: the command until both panes are repainted");
    loadBoth(false);
    if (fmMain->mViewSynchro->Checked()) fmMain->mViewSynchro->Click();
    if (!fmMain->mViewWordwrap->Checked()) fmMain->mViewWordwrap->Click();
    Figure &f = figure("wrap_toggle_ms", "ms");
    Samples click, off;
    for (int i = 0; i < options.runs; ++i) {
        double t = nowMs();
        fmMain->mViewWordwrap->Click();  // off
        off.add(nowMs() - t);
        settle();
        const long left = panes.left->Paints(), right = panes.right->Paints();
        const double t0 = nowMs();
        fmMain->mViewWordwrap->Click();  // on
        click.add(nowMs() - t0);
        waitFor([&] { return panes.left->Paints() > left && panes.right->Paints() > right; }, 60 * 1000.0,
                "both panes to paint");
        f.samples.add(std::max(panes.left->LastPaintMs(), panes.right->LastPaintMs()) - t0);
        // The next run turns it off again at once: the panes need not finish
        // wrapping in the background first.
        for (int k = 0; k < 3; ++k) QCoreApplication::processEvents();
    }
    say("  the click handler alone: median " + format(click.median()) + " ms; turning it off: median " +
        format(off.median()) + " ms");
    report(f);
}

// ---- The journal of unsaved text ------------------------------------------------

// Where the panes keep their journals while the benchmark runs.
std::string journalFolder;

// Bytes of every journal in the folder.
double journalBytes()
{
    double bytes = 0;
    const QDir folder(QString::fromStdString(journalFolder));
    for (const QFileInfo &file : folder.entryInfoList({"*.journal"}, QDir::Files)) bytes += double(file.size());
    return bytes;
}

// Context switches of the journal writers' threads so far: each is a
// wake-up of one of them.
long journalWakeups(int *threads = nullptr)
{
    long switches = 0;
    if (threads) *threads = 0;
    const QDir tasks("/proc/self/task");
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task + "/comm"));
        if (!comm.open(QIODevice::ReadOnly) || !comm.readAll().startsWith("pairpad-journal")) continue;
        if (threads) ++*threads;
        QFile status(tasks.filePath(task + "/status"));
        if (!status.open(QIODevice::ReadOnly)) continue;
        for (const QByteArray &line : status.readAll().split('\n'))
            if (line.contains("ctxt_switches:")) switches += line.split(':').last().trimmed().toLong();
    }
    return switches;
}

// What the journal costs: loading writes nothing to it; a paste of the main
// text is written out by the writer's thread while the event loop goes on
// (the longest gap between its ticks once the paste is painted, until the
// journal holds it); a pane whose journal is written wakes nothing while idle.
// Every other figure is taken with the journal on as well.
void measureJournal()
{
    say("The journal: what loading writes, a paste of the main file written out, an idle writer's wake-ups");
    Figure &loadBytes = figure("journal_load_bytes", "B");
    Figure &firstEdit = figure("journal_first_edit_ms", "ms");
    Figure &stall = figure("journal_paste_stall_ms", "ms");
    Figure &written = figure("journal_paste_written_ms", "ms");
    Figure &wakeups = figure("journal_idle_wakeups", "");
    TMemo *left = fmMain->mmLeft, *right = fmMain->mmRight;
    for (int i = 0; i < options.runs; ++i) {
        clearPanes();
        loadBoth();
        spinFor(300);
        loadBytes.samples.add(journalBytes());
        // The first edit starts the journal, which keeps the text as loaded:
        // the pane's thread pays for the key only, not for the copy.
        caretTo(left, 0);
        const double keyAt = nowMs();
        sendKey(*panes.left, Qt::Key_X, Qt::NoModifier, "x");
        firstEdit.samples.add(nowMs() - keyAt);
        // Undone, back at the text as loaded: the journal goes, and its copy
        // stops, so that what follows is measured as before.
        sendKey(*panes.left, Qt::Key_Z, Qt::ControlModifier);
        spinFor(300);
        QKeyEvent selectAll(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier);
        QCoreApplication::sendEvent(panes.left->Control(), &selectAll);
        left->CopyToClipboard();
        caretTo(right, right->GetTextLen());
        const double length = double(left->GetTextLen());
        const double t0 = nowMs();
        untilPainted(
            *panes.right, [right] { right->PasteFromClipboard(); }, 60 * 1000.0);
        std::vector<double> ticks{nowMs()};
        QTimer tick;
        tick.setTimerType(Qt::PreciseTimer);
        tick.setInterval(2);
        QObject::connect(&tick, &QTimer::timeout, [&ticks] { ticks.push_back(nowMs()); });
        tick.start();
        waitFor([&] { return journalBytes() >= length; }, 120 * 1000.0, "the journal to hold the paste");
        written.samples.add(nowMs() - t0);
        tick.stop();
        ticks.push_back(nowMs());
        double longest = 0;
        for (size_t k = 1; k < ticks.size(); ++k) longest = std::max(longest, ticks[k] - ticks[k - 1]);
        stall.samples.add(longest);
        // Synced within a second of the last write; then the writers sleep.
        spinFor(1500);
        int writers = 0;
        const long before = journalWakeups(&writers);
        if (writers == 0) throw std::runtime_error("no journal writer's thread to watch");
        spinFor(2000);
        wakeups.samples.add(double(journalWakeups() - before));
        say("  run " + std::to_string(i + 1) + ": " + format(loadBytes.samples.values.back()) +
            " bytes after loading, the paste in the journal " + format(written.samples.values.back()) +
            " ms after it began, longest gap " + format(longest) + " ms, " + format(wakeups.samples.values.back()) +
            " wake-ups in 2 s idle");
    }
    report(loadBytes);
    report(firstEdit);
    report(written);
    report(stall);
    report(wakeups);
    QApplication::clipboard()->clear();
    clearPanes();
}

// ---- Files of any size ------------------------------------------------------------

// The large file of 60-byte lines (20 GB, 2 GB with --quick), kept beside the
// benchmark between runs and made again when missing: the same 64 MiB of
// lines over and over.
std::string hugeFile()
{
    const uint64_t bytes = (options.quick ? uint64_t(2) : uint64_t(20)) << 30;
    std::string path =
        QCoreApplication::applicationDirPath().toStdString() + "/huge-" + std::to_string(bytes >> 30) + "g.txt";
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && uint64_t(st.st_size) == bytes) return path;
    const double t0 = nowMs();
    std::string block = makeLines(size_t(64) << 20, "\n", 4242);
    block.resize(block.rfind('\n') + 1);
    int fd = ::open((path + ".part").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) throw std::runtime_error("cannot create " + path);
    for (uint64_t written = 0; written < bytes;) {
        size_t n = size_t(std::min<uint64_t>(block.size(), bytes - written));
        ssize_t w = ::write(fd, block.data(), n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) throw std::runtime_error("cannot write " + path);
        written += uint64_t(w);
    }
    ::close(fd);
    if (::rename((path + ".part").c_str(), path.c_str()) != 0) throw std::runtime_error("cannot rename " + path);
    say("  made " + path + " in " + format(nowMs() - t0) + " ms");
    return path;
}

// The floor of any count of a file's lines: the file read by all cores with
// pread, each into a buffer it reuses, in chunks taken in the file's order.
double floorParallelPread(const std::string &path, unsigned threads)
{
    const double t0 = nowMs();
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error("cannot open " + path);
    struct stat st {};
    fstat(fd, &st);
    const uint64_t size = uint64_t(st.st_size), chunk = FileLineIndex::defaultChunkBytes;
    std::atomic<uint64_t> next{0};
    std::vector<std::thread> readers;
    for (unsigned t = 0; t < threads; ++t)
        readers.emplace_back([&] {
            std::vector<char> buffer(chunk);
            for (uint64_t at; (at = next.fetch_add(1) * chunk) < size;)
                if (::pread(fd, buffer.data(), chunk, off_t(at)) < 0) break;
        });
    for (auto &reader : readers) reader.join();
    ::close(fd);
    return nowMs() - t0;
}

// The sparse line index of the large file, counted on all cores until its
// line count is exact, against the floor, in turns in one run.
void measureHugeIndex()
{
    const std::string path = hugeFile();
    const unsigned threads = std::max(2u, std::thread::hardware_concurrency());
    say("Files of any size: the line index of " + format(fileBytes(path) / double(1 << 30)) + " GiB on " +
        std::to_string(threads) + " threads, against reading it with pread on as many");
    Figure &x = figure("huge_index_x", "x");
    Figure &floor = figure("huge_floor_pread_ms", "ms");
    Figure &index = figure("huge_index_ms", "ms");
    floorParallelPread(path, threads);  // into the page cache as far as it holds it
    uint64_t lines = 0;
    for (int run = 0; run < options.runs; ++run) {
        const double floorMs = floorParallelPread(path, threads);
        const double t0 = nowMs();
        FileLineIndex lineIndex(std::make_shared<FdFileSource>(path));
        // Woken by the last chunk's thread, as the owner's thread is by its post.
        std::promise<void> counted;
        lineIndex.Start(threads, [&] { counted.set_value(); });
        counted.get_future().wait();
        lineIndex.Update();
        const double indexMs = nowMs() - t0;
        if (!lineIndex.Exact()) throw std::runtime_error("the line index could not count the file");
        lines = lineIndex.LineCount();
        floor.samples.add(floorMs);
        index.samples.add(indexMs);
        x.samples.add(indexMs / floorMs);
    }
    index.note = std::to_string(lines) + " lines";
    report(floor);
    report(index);
    report(x);
}

#if PAIRPAD_FILE_BLOCKS
// The floor of any save of a file: copy_file_range of the whole file to a
// new one, then fsync.
double floorCopyFsync(const std::string &from, const std::string &to)
{
    ::unlink(to.c_str());
    const double t0 = nowMs();
    int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (in < 0 || out < 0) throw std::runtime_error("cannot copy " + from);
    for (;;) {
        const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, size_t(1) << 30, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw std::runtime_error("copy_file_range: " + std::string(std::strerror(errno)));
        if (n == 0) break;
    }
    ::fsync(out);
    ::close(out);
    ::close(in);
    return nowMs() - t0;
}

// Save As of the large file read on demand and counted whole, with one line
// edited in the middle: the writer given the text's stretches of the file,
// against the floor, in turns in one run.
void measureHugeSave()
{
    const std::string path = hugeFile();
    const std::string folder = QCoreApplication::applicationDirPath().toStdString();
    const std::string target = folder + "/huge-saved.txt", copied = folder + "/huge-copied.txt";
    say("Files of any size: Save As of " + format(fileBytes(path) / double(1 << 30)) +
        " GiB read on demand, one line edited in the middle, against copy_file_range of the file + fsync");
    TextStorage text;
    text.ReadOnDemand(std::make_shared<FdFileSource>(path));
    std::promise<void> counted;
    text.OnDemandIndex()->Start(std::max(2u, std::thread::hardware_concurrency()), [&] { counted.set_value(); });
    counted.get_future().wait();
    text.TakeInCounted();
    if (!text.LineCountExact()) throw std::runtime_error("the line index could not count the file");
    const size_t middle = text.LineStart(text.LineCount() / 2);
    text.Erase(middle, 6);
    text.Insert(middle, "edited", 6);
    Figure &x = figure("huge_save_x", "x");
    Figure &floor = figure("huge_floor_copy_ms", "ms");
    Figure &save = figure("huge_save_ms", "ms");
    floorCopyFsync(path, copied);  // the file into the page cache as far as it holds it
    ::unlink(copied.c_str());
    for (int run = 0; run < options.runs; ++run) {
        const double floorMs = floorCopyFsync(path, copied);
        ::unlink(copied.c_str());
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const double t0 = nowMs();
        WriteTextFile(target, StoredChunks(text, TLineBreaks::Lf), nullptr, TLineBreaks::Lf);
        const double saveMs = nowMs() - t0;
        if (fileBytes(target) != fileBytes(path)) throw std::runtime_error("the save wrote another size");
        ::unlink(target.c_str());
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        floor.samples.add(floorMs);
        save.samples.add(saveMs);
        x.samples.add(saveMs / floorMs);
    }
    report(floor);
    report(save);
    report(x);
}
#endif

double plainWriteFsync(const std::string &path, const char *data, size_t size)
{
    ::unlink(path.c_str());
    const double t0 = nowMs();
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) throw std::runtime_error("cannot create " + path);
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw std::runtime_error("cannot write " + path);
        data += n;
        size -= size_t(n);
    }
    ::fsync(fd);
    ::close(fd);
    return nowMs() - t0;
}

void measureSave(const std::string &folder)
{
    say("SaveMemo of the left pane holding the main file, against write() + fsync() of the same bytes");
    // Wrapped first: the save goes on while the event loop turns, and idle
    // wrapping would take turns with it.
    loadBoth();
    const std::string target = folder + "/saved.txt";
    const std::string plain = folder + "/plain.txt";
    const std::string text = fmMain->mmLeft->Text();
    Figure &f = figure("save_ms", "ms");
    Figure &stall = figure("save_max_stall_ms", "ms");
    Samples reference;
    // The event loop's longest gap during the save: a 2 ms timer's ticks,
    // the save's start and end counted as ticks.
    double lastTick = 0, longestGap = 0;
    QTimer ticks;
    ticks.setTimerType(Qt::PreciseTimer);
    ticks.setInterval(2);
    QObject::connect(&ticks, &QTimer::timeout, [&] {
        const double now = nowMs();
        longestGap = std::max(longestGap, now - lastTick);
        lastTick = now;
    });
    plainWriteFsync(plain, text.data(), text.size());
    fmMain->LeftPane->SaveMemo(target);
    for (int i = 0; i < options.runs; ++i) {
        reference.add(plainWriteFsync(plain, text.data(), text.size()));
        const double t0 = nowMs();
        lastTick = t0;
        longestGap = 0;
        ticks.start();
        fmMain->LeftPane->SaveMemo(target);
        const double t1 = nowMs();
        ticks.stop();
        f.samples.add(t1 - t0);
        stall.samples.add(std::max(longestGap, t1 - lastTick));
        // The replaced file is freed after the save, on a thread of its own:
        // not while the next plain write is timed.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    f.note = "(" + format(double(text.size()) / MiB) + " MiB)";
    report(f);
    say("  write()+fsync(): median " + format(reference.median()) + " ms (min " + format(reference.min()) + ", max " +
        format(reference.max()) + ")");
    say("  save_ms / write+fsync = " + format(f.samples.median() / reference.median()) + "x");
    report(stall);
    figure("save_ratio_x", "x").samples.add(f.samples.median() / reference.median());
    ::unlink(target.c_str());
    ::unlink(plain.c_str());
}

// Keys in the 20 MB line, wrapped and unwrapped: a key at its end, then End
// and Home, each until repainted. A freeze of over 10 s is not repeated.
void measureLongLineKeys()
{
    say("Keys in the single " + format(files.longBytes / MiB) + " MiB line, each until repainted");
    clearPanes();
    TMemo *memo = fmMain->mmLeft;
    PaneProbe &pane = *panes.left;
    for (bool wrapped : {true, false}) {
        if (fmMain->mViewWordwrap->Checked() != wrapped) fmMain->mViewWordwrap->Click();
        loadIntoPane(memo, files.longLine, true);
        memo->SetFocus();
        const std::string how = wrapped ? "wrapped" : "unwrapped";
        Figure &key = figure("long_line_key_" + how + "_ms", "ms");
        Figure &end = figure("long_line_end_" + how + "_ms", "ms");
        Figure &home = figure("long_line_home_" + how + "_ms", "ms");
        for (int i = 0; i < options.runs; ++i) {
            caretTo(memo, memo->GetTextLen());
            key.samples.add(keyUntilPainted(pane, Qt::Key_X, Qt::NoModifier, "x"));
            settle();
            home.samples.add(keyUntilPainted(pane, Qt::Key_Home));
            settle();
            end.samples.add(keyUntilPainted(pane, Qt::Key_End));
            settle();
            if (std::max({key.samples.values.back(), home.samples.values.back(), end.samples.values.back()}) > 10000) {
                say("  a freeze of over 10 s is not repeated");
                break;
            }
        }
        report(key);
        report(end);
        report(home);
    }
    if (!fmMain->mViewWordwrap->Checked()) fmMain->mViewWordwrap->Click();
    clearPanes();
}

// Ctrl+End in the 20 MB line, wrapped, as soon as it is first painted and
// while its rows are still being found in the background, until the end is
// painted; then Page Up and a wheel step up from there, each until painted.
void measureLongLineJump()
{
    say("Ctrl+End in the single " + format(files.longBytes / MiB) +
        " MiB line right after loading it, wrap on, then Page Up and a wheel step, each until painted");
    clearPanes();
    Figure &jump = figure("long_line_jump_end_ms", "ms");
    Figure &page = figure("long_line_jump_page_up_ms", "ms");
    Figure &wheel = figure("long_line_jump_wheel_ms", "ms");
    TMemo *memo = fmMain->mmLeft;
    PaneProbe &pane = *panes.left;
    for (int i = 0; i < options.runs; ++i) {
        loadIntoPane(memo, files.longLine, false);
        memo->SetFocus();
        const bool stillWrapping = pane.MeasuringPending();
        jump.samples.add(keyUntilPainted(pane, Qt::Key_End, Qt::ControlModifier));
        const bool atEnd = memo->SelStart() == memo->GetTextLen();
        page.samples.add(keyUntilPainted(pane, Qt::Key_PageUp));
        QWidget *viewport = pane.Control()->viewport();
        const QPointF at(viewport->width() / 2.0, viewport->height() / 2.0);
        wheel.samples.add(untilPainted(pane, [&] {
            QWheelEvent step(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                             Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(viewport, &step);
        }));
        const bool stillWrappingAfter = pane.MeasuringPending();
        say("  run " + std::to_string(i + 1) + ": Ctrl+End " + format(jump.samples.values.back()) + " ms, Page Up " +
            format(page.samples.values.back()) + " ms, wheel " + format(wheel.samples.values.back()) + " ms" +
            (stillWrapping ? ", wrapping still going" : ", already wrapped") +
            (stillWrappingAfter ? " (and after)" : "") + (atEnd ? "" : ", caret NOT at the end"));
        if (!atEnd) throw std::runtime_error("Ctrl+End did not move the caret to the end of the long line");
        if (jump.samples.values.back() > 10000) {
            say("  a freeze of over 10 s is not repeated");
            break;
        }
    }
    report(jump);
    report(page);
    report(wheel);
    clearPanes();
}

// The single 20 MB line, wrapped: to its first paint, and on until idle
// wrapping has found all its rows, with the longest stall meanwhile.
void measureLongLine()
{
    say("The single " + format(files.longBytes / MiB) + " MiB line, wrap on, to first paint");
    clearPanes();
    Figure &f = figure("long_line_ms", "ms");
    Figure &wrap = figure("long_line_bg_wrap_ms", "ms");
    Figure &stall = figure("long_line_max_stall_ms", "ms");
    Samples memory;
    for (int i = 0; i < options.runs; ++i) {
        LoadResult r = loadIntoPane(fmMain->mmLeft, files.longLine, true);
        f.samples.add(r.paintMs);
        wrap.samples.add(r.wrapMs);
        stall.samples.add(r.maxStallMs);
        memory.add(r.rssPaintBytes / files.longBytes);
        say("  run " + std::to_string(i + 1) + ": painted " + format(r.paintMs) + " ms, LoadMemo " +
            format(r.loadCallMs) + " ms, shown as " + std::to_string(r.shownLines) + " lines, memory " +
            format(r.rssPaintBytes / MiB) + " MiB, wrapped " + format(r.wrapMs) + " ms, longest stall " +
            format(r.maxStallMs) + " ms");
    }
    report(f);
    report(wrap);
    report(stall);
    say("  memory at paint: median " + format(memory.median()) + "x the line");
    clearPanes();
}

// 200 short lines over a 16 MiB line with Hebrew words in it, wrapped: the
// longest gap of the event loop from the first paint until idle measuring
// has found every row, the long line never shown.
void measureLongLineBelow()
{
    say("200 short lines over a 16 MiB line with Hebrew words, wrap on, until every row is found; Ctrl+End there");
    clearPanes();
    Figure &stall = figure("long_line_below_max_stall_ms", "ms");
    for (int i = 0; i < options.runs; ++i) {
        const LoadResult r = loadIntoPane(fmMain->mmLeft, files.longBelow, true);
        stall.samples.add(r.maxStallFromPaintMs);
        say("  run " + std::to_string(i + 1) + ": painted " + format(r.paintMs) + " ms, every row found " +
            format(r.wrapMs) + " ms" + (r.wrapped ? "" : " (NOT finished)") + ", " + std::to_string(r.shownLines) +
            " rows, longest stall " + format(r.maxStallFromPaintMs) + " ms");
    }
    report(stall);
    Samples jump;
    for (int i = 0; i < options.runs; ++i) {
        loadIntoPane(fmMain->mmLeft, files.longBelow, false);
        fmMain->mmLeft->SetFocus();
        jump.add(keyUntilPainted(*panes.left, Qt::Key_End, Qt::ControlModifier));
        settle();
    }
    say("  Ctrl+End right after the first paint, until painted: median " + format(jump.median()) + " ms (min " +
        format(jump.min()) + ", max " + format(jump.max()) + ")");
    clearPanes();
}

// Ctrl+Z back to the text as loaded, after a key typed at the end of the
// main file and after a paste of a line there: the longer of the time until
// the pane is painted and the longest gap of the event loop until it is
// settled again.
void measureUndoToSaved()
{
    say("Ctrl+Z back to the saved text of the main file, after a key and after a paste at its end");
    Figure &f = figure("undo_to_saved_ms", "ms");
    TMemo *memo = fmMain->mmLeft;
    PaneProbe &pane = *panes.left;
    QApplication::clipboard()->setText("pasted\n");
    for (int i = 0; i < options.runs; ++i) {
        for (const bool paste : {false, true}) {
            loadIntoPane(memo, files.lfMain, true);
            memo->SetFocus();
            caretTo(memo, memo->GetTextLen());
            const long long saved = memo->GetTextLen();
            if (paste) memo->PasteFromClipboard();
            else sendKey(pane, Qt::Key_X, Qt::NoModifier, "x");
            settle();
            if (memo->GetTextLen() == saved) throw std::runtime_error("the edit did not change the pane");
            std::vector<double> ticks;
            QTimer tick;
            tick.setTimerType(Qt::PreciseTimer);
            tick.setInterval(2);
            QObject::connect(&tick, &QTimer::timeout, [&ticks] { ticks.push_back(nowMs()); });
            const double t0 = nowMs();
            ticks.push_back(t0);
            tick.start();
            const double painted = keyUntilPainted(pane, Qt::Key_Z, Qt::ControlModifier);
            settle();
            tick.stop();
            ticks.push_back(nowMs());
            double longest = 0;
            for (size_t k = 1; k < ticks.size(); ++k) longest = std::max(longest, ticks[k] - ticks[k - 1]);
            if (memo->GetTextLen() != saved)
                throw std::runtime_error("Ctrl+Z did not take the pane back to its saved text");
            f.samples.add(std::max(painted, longest));
            say(std::string("  run ") + std::to_string(i + 1) + (paste ? ", a paste" : ", a key") + ": painted " +
                format(painted) + " ms, longest gap " + format(longest) + " ms");
        }
    }
    report(f);
    QApplication::clipboard()->clear();
    clearPanes();
}

std::string readWhole(const std::string &path)
{
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot read " + path);
    const QByteArray bytes = file.readAll();
    return std::string(bytes.constData(), size_t(bytes.size()));
}

// The text view's measuring on its own, without a window: every line of the
// large file measured, and wrapped, and the single long line.
void measureTextMeasuring()
{
    const double rowPx = 640;
    QFont font("DejaVu Sans");
    font.setPixelSize(13);
    AdvanceCache advances(font);
    RunClassifier classifier(advances);
    const std::string text = readWhole(files.lfMain);
    auto eachLine = [&](const std::function<void(std::string_view)> &job) {
        for (size_t at = 0; at < text.size();) {
            size_t end = text.find('\n', at);
            if (end == std::string::npos) end = text.size();
            job(std::string_view(text).substr(at, end - at));
            at = end + 1;
        }
    };
    const Figure &floor = figure("floor_read_scan_ms", "ms");
    auto againstFloor = [&](const Figure &f) {
        if (!floor.samples.empty())
            say("  " + f.name + " / floor_read_scan_ms = " + format(f.samples.median() / floor.samples.median()) + "x");
    };

    say("Every line of the " + format(files.mainBytes / MiB) + " MiB file measured (no window)");
    Figure &lines = figure("measure_lines_ms", "ms");
    double total = 0;
    for (int i = 0; i < options.runs; ++i) {
        const double t0 = nowMs();
        eachLine([&](std::string_view line) { total += LineMeasure(classifier, line).widthPx(); });
        lines.samples.add(nowMs() - t0);
    }
    report(lines);
    againstFloor(lines);

    say("Every line of it wrapped at " + format(rowPx) + " px (no window)");
    Figure &wrap = figure("wrap_lines_ms", "ms");
    size_t rows = 0;
    for (int i = 0; i < options.runs; ++i) {
        const double t0 = nowMs();
        eachLine([&](std::string_view line) {
            LineMeasure measure(classifier, line);
            rows += WrapLine(measure, rowPx).size();
        });
        wrap.samples.add(nowMs() - t0);
    }
    wrap.note = "(" + std::to_string(rows / size_t(options.runs)) + " rows)";
    report(wrap);
    againstFloor(wrap);

    const std::string longLine = readWhole(files.longLine);
    say("The single " + format(files.longBytes / MiB) +
        " MiB line: measured whole, wrapped whole, its first screen "
        "of rows, the x of a place far into it once measured, and the place at an x");
    Figure &longMeasure = figure("long_measure_ms", "ms");
    Figure &longWrap = figure("long_wrap_ms", "ms");
    Figure &firstRows = figure("long_first_rows_ms", "ms");
    Figure &far = figure("long_x_far_us", "us");
    Figure &click = figure("long_click_far_us", "us");
    for (int i = 0; i < options.runs; ++i) {
        LineMeasure measure(classifier, longLine);
        double t0 = nowMs();
        total += measure.widthPx();
        longMeasure.samples.add(nowMs() - t0);

        Random random(uint64_t(i) + 1);
        const int queries = 1000;
        t0 = nowMs();
        for (int q = 0; q < queries; ++q) total += measure.xAtPx(random.next() % longLine.size());
        far.samples.add((nowMs() - t0) * 1000 / queries);

        const double widthPx = measure.widthPx();
        t0 = nowMs();
        for (int q = 0; q < queries; ++q)
            total += double(measure.boundaryNearestPx(widthPx * (random.next() % 100000) / 1e5));
        click.samples.add((nowMs() - t0) * 1000 / queries);

        t0 = nowMs();
        rows = WrapLine(measure, rowPx).size();
        longWrap.samples.add(nowMs() - t0);

        LineMeasure fresh(classifier, longLine);
        t0 = nowMs();
        LineWrapper wrapper(fresh, rowPx);
        for (int row = 0; row < 60; ++row) wrapper.nextRow();
        firstRows.samples.add(nowMs() - t0);
    }
    longWrap.note = "(" + std::to_string(rows) + " rows)";
    for (const Figure *f : {&longMeasure, &longWrap, &firstRows, &far, &click}) report(*f);
    if (total < 0) say("");  // keeps the sums alive
}

// Starts the real binary with the paint probe preloaded and waits for its
// first painted window. Answers the time from just before the process is
// created, and its resident memory a moment later.
bool startOnce(double &ms, double &residentMiB)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    // The child keeps the write end: clear its close-on-exec flag there only.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 9);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);

    std::vector<std::string> env;
    for (char **e = environ; *e; ++e) {
        std::string entry = *e;
        if (entry.rfind("QT_QPA_PLATFORM=", 0) == 0 || entry.rfind("LD_PRELOAD=", 0) == 0 ||
            entry.rfind("PAIRPAD_PAINT_PROBE_FD=", 0) == 0 || entry.rfind("XDG_STATE_HOME=", 0) == 0)
            continue;
        env.push_back(entry);
    }
    // A new user's start: no unsaved text of an earlier run to offer.
    env.push_back("XDG_STATE_HOME=/nonexistent/pairpad-bench");
    env.push_back("QT_QPA_PLATFORM=offscreen");
    env.push_back("LD_PRELOAD=" + options.probe);
    env.push_back("PAIRPAD_PAINT_PROBE_FD=9");
    std::vector<char *> envp;
    for (std::string &s : env) envp.push_back(&s[0]);
    envp.push_back(nullptr);
    std::string program = options.pairpad;
    char *argv[] = {&program[0], nullptr};

    pid_t pid = 0;
    const double t0 = nowMs();
    int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (rc != 0) {
        ::close(fds[0]);
        say("  cannot start " + program + ": " + std::strerror(rc));
        return false;
    }
    pollfd p{fds[0], POLLIN, 0};
    bool ok = false;
    if (::poll(&p, 1, 30000) == 1) {
        char line[64] = {};
        ssize_t n = ::read(fds[0], line, sizeof line - 1);
        long long sec = 0;
        long nsec = 0;
        if (n > 0 && std::sscanf(line, "%lld %ld", &sec, &nsec) == 2) {
            ms = double(sec) * 1e3 + double(nsec) / 1e6 - t0;
            ok = true;
        }
    }
    if (ok) {
        ::usleep(300 * 1000);  // let it come to rest before its memory is read
        residentMiB = residentOfProcessMiB(pid);
    }
    ::close(fds[0]);
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return ok;
}

void measureStartup()
{
    say("Start-up of " + options.pairpad + ": process creation to its first painted window (offscreen)");
    Figure &f = figure("startup_ms", "ms");
    Figure &idle = figure("rss_idle_mb", "mb");
    double ms = 0, resident = 0;
    startOnce(ms, resident);  // the binary and its libraries in the page cache
    for (int i = 0; i < std::max(options.runs, 5); ++i) {
        if (!startOnce(ms, resident)) throw std::runtime_error("the pairpad binary did not report a painted window");
        f.samples.add(ms);
        idle.samples.add(resident);
    }
    report(f);
    report(idle);
}

// The text view's row map alone, over lines as long as the main file's (20 to
// 100 bytes) wrapped at 80 bytes a row, their bytes answered from a table of
// line starts as the storage answers them: the map of the text with no line
// laid out, Ctrl+End (the last row found, the last screen of lines laid out
// and the anchor's row corrected), every line laid out in batches outwards
// from the middle as the background does it, and what the map then holds.
void measureRowMap()
{
    say("The text view's row map alone: built, a jump to the end, every line measured, memory per line");
    Figure &build = figure("rows_build_us", "us");
    Figure &jump = figure("rows_jump_end_us", "us");
    Figure &measureAll = figure("rows_measure_all_ms", "ms");
    Figure &perLine = figure("rows_bytes_per_line", "B");
    Random random(12345);
    std::vector<size_t> starts{0};
    std::vector<size_t> rows;
    while (starts.back() < size_t(options.sizeMB) << 20) {
        const size_t length = size_t(random.between(20, 100));
        starts.push_back(starts.back() + length + 2);
        rows.push_back((length + 79) / 80);
    }
    const size_t lines = rows.size();
    const size_t screenLines = 50, batchLines = 1000;
    for (int i = 0; i < options.runs; ++i) {
        RowMap map([&](size_t first, size_t count) { return starts[first + count] - starts[first]; });
        const double t0 = nowMs();
        map.SetEstimator(RowEstimator::Wrapped(800, 10));
        map.Reset(lines);
        build.samples.add((nowMs() - t0) * 1e3);

        const double j0 = nowMs();
        const size_t lastLine = map.PlaceOfRow(map.TotalRows() - 1).line;
        const size_t shown = lastLine + 1 - std::min(screenLines, lastLine + 1);
        map.SetMeasuredRows(shown, std::vector<size_t>(rows.begin() + long(shown), rows.end()));
        const size_t anchorRow = map.RowOfPlace(RowPlace{shown, 0});
        jump.samples.add((nowMs() - j0) * 1e3);

        const double m0 = nowMs();
        map.Reset(lines);
        const size_t middle = lines / 2;
        while (const std::optional<size_t> line = map.NearestUnmeasuredLine(middle)) {
            const LineRange run = map.UnmeasuredLinesAround(*line);
            const size_t first =
                *line >= middle ? *line : std::max(run.first, *line + 1 - std::min(batchLines, *line + 1));
            const size_t end = *line >= middle ? std::min(run.end, first + batchLines) : *line + 1;
            map.SetMeasuredRows(first, std::vector<size_t>(rows.begin() + long(first), rows.begin() + long(end)));
        }
        measureAll.samples.add(nowMs() - m0);
        perLine.samples.add(double(map.HeldBytes()) / double(lines));
        say("  run " + std::to_string(i + 1) + ": " + std::to_string(lines) + " lines, " +
            std::to_string(map.TotalRows()) + " rows in " + std::to_string(map.Stretches()) + " runs, " +
            format(double(map.HeldBytes()) / MiB) + " MiB; the last screen at row " + std::to_string(anchorRow));
    }
    report(build);
    report(jump);
    report(measureAll);
    report(perLine);
}

void measureReference()
{
    say("Reference: the LF file into a stock QPlainTextEdit, wrap on, to first paint");
    Figure &f = figure("ref_plaintextedit_load_ms", "ms");
    Samples memory;
    for (int i = 0; i < options.runs; ++i) {
        malloc_trim(0);
        auto edit = std::make_unique<ReferenceEdit>();
        edit->setFont(fmMain->Widget()->font());
        edit->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        edit->resize(fmMain->mmLeft->Width(), fmMain->mmLeft->Height());
        edit->show();
        spinUntil([&] { return edit->paints > 0; }, 30000);
        settle();
        const double rss0 = residentBytes();
        const long before = edit->paints;
        const double t0 = nowMs();
        QFile file(QString::fromStdString(files.lfMain));
        if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot open " + files.lfMain);
        edit->setPlainText(QString::fromUtf8(file.readAll()));
        spinUntil([&] { return edit->paints > before; }, 30 * 60 * 1000.0);
        f.samples.add(edit->lastPaint - t0);
        memory.add((residentBytes() - rss0) / files.mainBytes);
        say("  run " + std::to_string(i + 1) + ": " + format(edit->lastPaint - t0) + " ms, memory " +
            format(memory.values.back()) + "x the file");
    }
    report(f);
    say("  memory at paint: median " + format(memory.median()) + "x the file");
    const Figure &load = figure("load_ms", "ms");
    if (!load.samples.empty())
        say("  load_ms / ref_plaintextedit_load_ms = " + format(load.samples.median() / f.samples.median()) + "x");
}

// Groups that failed, each with its reason.
std::vector<std::string> failures;

// Runs one group of figures. A group that fails says why, and the window is
// put back as the next group expects it, so that one failure hides no other
// figure.
void runGroup(const std::string &name, const std::function<void()> &measure)
{
    try {
        measure();
    } catch (const std::exception &error) {
        say(std::string("  FAILED: ") + error.what());
        failures.push_back(name + ": " + error.what());
        if (fmMain->mViewSynchro->Checked()) fmMain->mViewSynchro->Click();
        if (!fmMain->mViewWordwrap->Checked()) fmMain->mViewWordwrap->Click();
        clearPanes();
    }
}

void parseOptions(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) throw std::runtime_error("missing value after " + a);
            return argv[++i];
        };
        if (a == "--quick") options.quick = true;
        else if (a == "--runs") options.runs = std::max(3, std::atoi(value().c_str()));
        else if (a == "--size") options.sizeMB = std::max(1, std::atoi(value().c_str()));
        else if (a == "--keep") options.keep = true;
        else if (a == "--no-journal") options.journal = false;
        else if (a == "--pairpad") options.pairpad = value();
        else if (a == "--only") {
            std::stringstream list(value());
            std::string item;
            while (std::getline(list, item, ',')) options.only.insert(item);
        } else throw std::runtime_error("unknown option " + a);
    }
    if (options.quick) options.sizeMB = 20;
}

void makeFiles(const std::string &folder)
{
    const double t0 = nowMs();
    const size_t mb = size_t(1) << 20;
    auto make = [&](const std::string &name, size_t megabytes, const char *eol) {
        std::string path = folder + "/" + name;
        writeFile(path, makeLines(megabytes * mb, eol, 12345));
        return path;
    };
    files.lf1 = make("lf-1.txt", 1, "\n");
    files.lf20 = make("lf-20.txt", 20, "\n");
    files.lfMain = options.sizeMB == 20
                       ? files.lf20
                       : make("lf-" + std::to_string(options.sizeMB) + ".txt", size_t(options.sizeMB), "\n");
    files.crlfMain = make("crlf-" + std::to_string(options.sizeMB) + ".txt", size_t(options.sizeMB), "\r\n");
    files.longLine = folder + "/long-line-20.txt";
    writeFile(files.longLine, makeLongLine(20 * mb, 777));
    files.longBelow = folder + "/long-line-below.txt";
    writeFile(files.longBelow, makeLongLineBelow(200, 16 * mb, 555));
    files.mainBytes = fileBytes(files.lfMain);
    files.longBytes = fileBytes(files.longLine);
    say("Test files in " + folder + " (" + format(nowMs() - t0) + " ms to make): " + std::to_string(options.sizeMB) +
        " MiB LF and CR LF, 1 and 20 MiB LF, one 20 MiB line, 200 short lines over a 16 MiB one");
}

void printSummary()
{
    say("");
    say("Summary (median of runs; sizes in MiB; memory figures are growth over the size of the file)");
    for (const Figure &f : figures)
        if (f.name != "save_ratio_x") report(f);
    say("");
    static const char *const order[] = {"floor_read_scan_ms",
                                        "storage_load_ms",
                                        "storage_append_ms",
                                        "storage_peak_x",
                                        "storage_key_us",
                                        "storage_key_far_us",
                                        "ref_plaintextedit_load_ms",
                                        "load_ms",
                                        "open_path_ms",
                                        "load_crlf_ms",
                                        "peak_load_x",
                                        "rss_at_paint_x",
                                        "rss_after_wrap_x",
                                        "bg_wrap_ms",
                                        "max_stall_ms",
                                        "jump_end_ms",
                                        "key_end_ms",
                                        "key_start_ms",
                                        "key_middle_ms",
                                        "page_down_ms",
                                        "wheel_step_ms",
                                        "font_ms",
                                        "copy_all_ms",
                                        "paste_ms",
                                        "undo_paste_ms",
                                        "undo_to_saved_ms",
                                        "journal_load_bytes",
                                        "journal_first_edit_ms",
                                        "journal_paste_written_ms",
                                        "journal_paste_stall_ms",
                                        "journal_idle_wakeups",
                                        "sync_step_ms",
                                        "wrap_toggle_ms",
                                        "save_ms",
                                        "save_max_stall_ms",
                                        "startup_ms",
                                        "long_line_ms",
                                        "long_line_bg_wrap_ms",
                                        "long_line_max_stall_ms",
                                        "long_line_jump_end_ms",
                                        "long_line_jump_page_up_ms",
                                        "long_line_jump_wheel_ms",
                                        "long_line_key_wrapped_ms",
                                        "long_line_end_wrapped_ms",
                                        "long_line_home_wrapped_ms",
                                        "long_line_key_unwrapped_ms",
                                        "long_line_end_unwrapped_ms",
                                        "long_line_home_unwrapped_ms",
                                        "long_line_below_max_stall_ms",
                                        "rows_build_us",
                                        "rows_jump_end_us",
                                        "rows_measure_all_ms",
                                        "rows_bytes_per_line",
                                        "rss_idle_mb",
                                        "measure_lines_ms",
                                        "wrap_lines_ms",
                                        "long_measure_ms",
                                        "long_wrap_ms",
                                        "long_first_rows_ms",
                                        "long_x_far_us",
                                        "long_click_far_us",
                                        "huge_floor_pread_ms",
                                        "huge_index_ms",
                                        "huge_index_x",
                                        "huge_floor_copy_ms",
                                        "huge_save_ms",
                                        "huge_save_x"};
    for (const char *name : order)
        for (const Figure &f : figures)
            if (f.name == name && !f.samples.empty()) say(f.name + " " + format(f.samples.median()) + " " + f.unit);
}

}  // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    try {
        parseOptions(argc, argv);
    } catch (const std::exception &error) {
        std::fprintf(stderr, "pairpad_bench: %s\n", error.what());
        return 2;
    }
    int toolkitArgc = 1;
    TApplication application(toolkitArgc, argv);
    Application->SetTitle(PAIRPAD_TITLE);

    QTemporaryDir folder(QDir::tempPath() + "/pairpad-bench-XXXXXX");
    if (!folder.isValid()) {
        std::fprintf(stderr, "pairpad_bench: cannot make a temporary folder\n");
        return 1;
    }
    folder.setAutoRemove(!options.keep);
    // The panes keep their journals as the program has them keep them.
    journalFolder = folder.path().toStdString() + "/state/pairpad";
    if (options.journal) TMemo::SetJournalFolder(journalFolder);
    say(std::string("Pairpad benchmark, ") + (options.quick ? "quick: " : "") + std::to_string(options.sizeMB) +
        " MiB for the large file, " + std::to_string(options.runs) + " runs per figure, platform " +
        qgetenv("QT_QPA_PLATFORM").toStdString());

    int status = 0;
    try {
        heartbeat = new QTimer;
        heartbeat->setInterval(20);
        heartbeat->start();

        // The window as the program builds it, shown, to its first paint.
        const double t0 = nowMs();
        Application->CreateForm(fmMain);
        panes.left = std::make_unique<PaneProbe>(*fmMain->mmLeft);
        panes.right = std::make_unique<PaneProbe>(*fmMain->mmRight);
        fmMain->Show();
        waitFor([] { return panes.left->Paints() > 0 && panes.right->Paints() > 0; }, 30000,
                "the window's first paint");
        say("Window built and painted in this process: " +
            format(std::max(panes.left->LastPaintMs(), panes.right->LastPaintMs()) - t0) + " ms");
        settle();

        makeFiles(folder.path().toStdString());
        if (!calibrateProbes(files.lf1))
            throw std::runtime_error("cannot tell when the panes' background wrapping is done");
        if (options.wants("floor")) runGroup("floor", measureFloor);
        if (options.wants("storage")) runGroup("storage", measureStorage);
        if (options.wants("load")) runGroup("load", measureLoad);
        if (options.wants("open")) runGroup("open", measureOpenPath);
        if (options.wants("jump")) runGroup("jump", measureJumpEnd);
        if (options.wants("crlf")) runGroup("crlf", measureLoadCrlf);
        if (options.wants("sizes")) runGroup("sizes", measureSizes);
        if (options.wants("key")) runGroup("key", measureKeyAtEnd);
        if (options.wants("keys")) runGroup("keys", measureKeys);
        if (options.wants("font")) runGroup("font", measureFont);
        if (options.wants("clipboard")) runGroup("clipboard", measureClipboard);
        if (options.wants("journal") && options.journal) runGroup("journal", measureJournal);
        if (options.wants("sync")) runGroup("sync", measureSyncStep);
        if (options.wants("toggle")) runGroup("toggle", measureWrapToggle);
        if (options.wants("save")) runGroup("save", [&] { measureSave(folder.path().toStdString()); });
        if (options.wants("huge")) runGroup("huge", measureHugeIndex);
#if PAIRPAD_FILE_BLOCKS
        if (options.wants("huge")) runGroup("huge", measureHugeSave);
#endif
        if (options.wants("long")) runGroup("long", measureLongLine);
        if (options.wants("longjump")) runGroup("longjump", measureLongLineJump);
        if (options.wantsSlow("longkeys")) runGroup("longkeys", measureLongLineKeys);
        if (options.wants("below")) runGroup("below", measureLongLineBelow);
        if (options.wants("undosaved")) runGroup("undosaved", measureUndoToSaved);
        if (options.wants("rows")) runGroup("rows", measureRowMap);
        if (options.wants("startup")) runGroup("startup", measureStartup);
        if (options.wants("measure")) runGroup("measure", measureTextMeasuring);
        clearPanes();
        if (options.wants("ref")) runGroup("ref", measureReference);
        if (!failures.empty()) {
            say("");
            say("Groups that failed:");
            for (const std::string &failure : failures) say("  " + failure);
            status = 1;
        }
        printSummary();
    } catch (const std::exception &error) {
        std::fprintf(stderr, "pairpad_bench: %s\n", error.what());
        status = 1;
    }
    // No close event: the panes may hold typed text and nothing is to be asked.
    delete fmMain;
    fmMain = nullptr;
    delete heartbeat;
    return status;
}
