// Watches one file on disk for what other programs do to it: a write, a
// replacement by a rename over it, its removal and its return. The folder is
// watched as well, so that a file replaced by a rename is still followed.
#pragma once

#include <functional>
#include <memory>
#include <string>

class QFileSystemWatcher;
class QTimer;

class FileWatch {
public:
    // `changed` runs on the user-interface thread, a moment after the first
    // of a burst of changes, so that a write in several pieces is seen once
    // it is done. It may also run for a change of another file in the folder.
    explicit FileWatch(std::function<void()> changed);
    ~FileWatch();

    // Watches this file from now on; an empty name: none.
    void Watch(const std::string &name);

private:
    // Watches the file again once it is there: a file replaced or removed
    // is no longer watched by the system.
    void follow();

    std::function<void()> changed_;
    std::string name_;
    std::unique_ptr<QFileSystemWatcher> watcher_;
    std::unique_ptr<QTimer> settle_;
};
