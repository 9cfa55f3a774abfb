#include "lost_text.h"

#include "lost_text_journal.h"

#include <ctime>

TLostText::TLostText(std::unique_ptr<Journal> journal) : journal_(std::move(journal)) {}
TLostText::TLostText(TLostText &&other) noexcept = default;
TLostText &TLostText::operator=(TLostText &&other) noexcept = default;
TLostText::~TLostText() = default;

const std::string &TLostText::FileName() const { return journal_->header.path; }

std::string TLostText::ChangedAt() const
{
    const time_t seconds = time_t(journal_->found.changedNs / 1000000000);
    tm local = {};
    localtime_r(&seconds, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
    return text;
}

TLostText::Kept TLostText::WhatIsKept() const { return journal_->kept; }

void TLostText::Forget()
{
    if (journal_) DeleteJournal(std::move(journal_->found));
    journal_.reset();
}
