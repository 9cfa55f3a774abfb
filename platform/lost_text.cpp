/*
 * Marks a journal left at Exit with an empty file named after it plus ".exit", tests for and
 * removes that mark, and wraps a found journal as a lost text that is shown, taken back or
 * forgotten. Making the mark syncs the journal's folder so that the new entry reaches the disk.
 * Deleting a lost journal removes its mark first. A lost text answers from the journal, header and
 * kept state held for it.
 */
#include "lost_text.h"

#include "lost_text_journal.h"

#include <ctime>
#include <fcntl.h>
#include <unistd.h>

namespace {

std::string markOf(const std::string &journalPath) { return journalPath + ".exit"; }

void syncFolderOf(const std::string &path)
{
    // The folder keeps its trailing slash; a path with no slash gives an empty string, which opens
    // the current folder.
    const std::string folder = path.substr(0, path.rfind('/') + 1);
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    (void)::fsync(fd);
    ::close(fd);
}

}  // namespace

void MarkLeftAtExit(const std::string &journalPath)
{
    const int fd = ::open(markOf(journalPath).c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return;
    ::close(fd);
    syncFolderOf(journalPath);
}

bool LeftAtExit(const std::string &journalPath) { return ::access(markOf(journalPath).c_str(), F_OK) == 0; }

void UnmarkLeftAtExit(const std::string &journalPath) { (void)::unlink(markOf(journalPath).c_str()); }

void DeleteLostJournal(FoundJournal &&found)
{
    UnmarkLeftAtExit(found.path);
    DeleteJournal(std::move(found));
}

TLostText::TLostText(std::unique_ptr<Journal> journal) : journal_(std::move(journal)) {}
TLostText::TLostText(TLostText &&other) noexcept = default;
TLostText &TLostText::operator=(TLostText &&other) noexcept = default;
TLostText::~TLostText() = default;

const std::string &TLostText::FileName() const { return journal_->header.path; }

std::string TLostText::ChangedAt() const
{
    // changedNs counts nanoseconds; the whole seconds are enough for a stamp shown to the minute.
    const time_t seconds = time_t(journal_->found.changedNs / 1000000000);
    tm local = {};
    localtime_r(&seconds, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
    return text;
}

TLostText::Kept TLostText::WhatIsKept() const { return journal_->kept; }
bool TLostText::LeftAtExit() const { return ::LeftAtExit(journal_->found.path); }

void TLostText::Forget()
{
    // After the journal is given away, journal_ is reset, so a second Forget does nothing.
    if (journal_) DeleteLostJournal(std::move(journal_->found));
    journal_.reset();
}
