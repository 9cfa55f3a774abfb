/*
 * Follows one file by watching both the file and its folder with QFileSystemWatcher, and reports
 * changes through a single-shot timer. A signal for the file or the folder first re-adds the file
 * if it is back, then starts the timer unless it is already running. When the timer fires, the
 * file is followed once more and the callback runs. Watch drops every watched path and stops a
 * pending report before taking the new name.
 */
#include "file_watch.h"

#include "qtconvert.h"

#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QTimer>

namespace {

// Long enough for a program's write to end, short enough to seem at once.
constexpr int settleMs = 200;

}  // namespace

FileWatch::FileWatch(std::function<void()> changed)
    : changed_(std::move(changed)), watcher_(std::make_unique<QFileSystemWatcher>()),
      settle_(std::make_unique<QTimer>())
{
    settle_->setSingleShot(true);
    settle_->setInterval(settleMs);
    QObject::connect(settle_.get(), &QTimer::timeout, [this] {
        follow();
        if (changed_) changed_();
    });
    auto noted = [this] {
        follow();
        // The timer is not restarted while it runs, so the report comes settleMs after the first
        // change of a burst, not after the last.
        if (!settle_->isActive()) settle_->start();
    };
    QObject::connect(watcher_.get(), &QFileSystemWatcher::fileChanged, noted);
    QObject::connect(watcher_.get(), &QFileSystemWatcher::directoryChanged, noted);
}

FileWatch::~FileWatch() = default;

void FileWatch::Watch(const std::string &name)
{
    // The same name again only re-adds the file if it has come back; no path is dropped and a
    // pending report is kept.
    if (name == name_) return follow();
    const QStringList watched = watcher_->files() + watcher_->directories();
    if (!watched.isEmpty()) watcher_->removePaths(watched);
    settle_->stop();
    name_ = name;
    if (name_.empty()) return;
    const QFileInfo file(toQString(name_));
    watcher_->addPath(file.absolutePath());
    follow();
}

void FileWatch::follow()
{
    if (name_.empty()) return;
    const QString path = QFileInfo(toQString(name_)).absoluteFilePath();
    if (!watcher_->files().contains(path) && QFileInfo::exists(path)) watcher_->addPath(path);
}
