// Loaded into the real pairpad binary with LD_PRELOAD by the benchmark: it
// reports the moment a window's contents first reach the screen, so that the
// start-up time of the unchanged program can be taken from outside. The
// widget toolkit hands every painted window to QBackingStore::flush; this
// library defines that function, passes the call on to the toolkit's own and,
// the first time, writes the monotonic clock to the descriptor named by
// PAIRPAD_PAINT_PROBE_FD.
#include <QBackingStore>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <dlfcn.h>
#include <unistd.h>

namespace {

using FlushFunction = void (*)(QBackingStore *, const QRegion &, QWindow *, const QPoint &);

FlushFunction realFlush()
{
    static FlushFunction real =
        reinterpret_cast<FlushFunction>(dlsym(RTLD_NEXT, "_ZN13QBackingStore5flushERK7QRegionP7QWindowRK6QPoint"));
    return real;
}

void reportOnce()
{
    static bool reported = false;
    if (reported) return;
    reported = true;
    const char *fdText = std::getenv("PAIRPAD_PAINT_PROBE_FD");
    if (!fdText) return;
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    char line[64];
    int n = std::snprintf(line, sizeof line, "%lld %ld\n", static_cast<long long>(now.tv_sec), now.tv_nsec);
    if (n > 0) (void)!::write(std::atoi(fdText), line, size_t(n));
}

}  // namespace

void QBackingStore::flush(const QRegion &region, QWindow *window, const QPoint &offset)
{
    if (FlushFunction real = realFlush()) real(this, region, window, offset);
    reportOnce();
}
