// Files on disk as the tests see them: whole contents and folder listings.
#pragma once

#include <QTest>
#include <dirent.h>
#include <fcntl.h>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

// A file that cannot be opened reads as "<unreadable>", so a comparison fails; a read error
// partway returns the bytes read so far.
inline std::string readBytes(const std::string &path)
{
    std::string out;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return "<unreadable>";
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) out.append(buffer, size_t(n));
    ::close(fd);
    return out;
}

// The mode passed to open applies only on creation and is narrowed by the umask, so chmod
// afterwards sets it exactly, also for an existing file.
inline void writeBytes(const std::string &path, const std::string &bytes, mode_t mode = 0644)
{
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    QVERIFY2(fd >= 0, path.c_str());
    QCOMPARE(::write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    ::close(fd);
    QVERIFY(::chmod(path.c_str(), mode) == 0);
}

// A folder that cannot be opened gives an empty set; the set's order makes comparisons independent
// of directory order.
inline std::set<std::string> listing(const std::string &folder)
{
    std::set<std::string> names;
    if (DIR *dir = ::opendir(folder.c_str())) {
        while (dirent *entry = ::readdir(dir))
            if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..") names.insert(entry->d_name);
        ::closedir(dir);
    }
    return names;
}
