/*
 * Draws a one-line bar on stderr, starting each draw with a carriage return so it overwrites the
 * last one. The constructor decides once whether the bar is active. Update clamps progress, turns
 * it into tenths of a percent and calls Draw only when that figure or the item changed. Finish
 * draws the bar full, ends the line and turns the bar off, so the destructor's call after an
 * explicit Finish does nothing.
 */
#include "progress.h"

#include <cstdio>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace sealbox {

namespace {
constexpr int kBarWidth = 30;
constexpr size_t kItemWidth = 32;  // keeps the line within 80 columns

bool IsTerminal(FILE* f) {
#ifdef _WIN32
    return _isatty(_fileno(f)) != 0;
#else
    return isatty(fileno(f)) != 0;
#endif
}
}  // namespace

bool ProgressBar::Enabled() { return IsTerminal(stderr); }

bool ProgressBar::CanAsk() { return IsTerminal(stdin); }

ProgressBar::ProgressBar(std::string label, int64_t total)
    : label_(std::move(label)), total_(total), active_(total > 0 && Enabled()) {}

ProgressBar::~ProgressBar() { Finish(); }

void ProgressBar::Update(int64_t done, const std::string& item) {
    if (!active_) return;
    if (done < 0) done = 0;
    if (done > total_) done = total_;
    // active_ is set only when total_ is above 0, so the divisor is never zero; for example, 1500
    // of 4000 gives 375, shown as " 37.5%".
    const int permille = static_cast<int>(done * 1000 / total_);
    if (permille == shown_ && item == shownItem_) return;
    Draw(permille, item);
}

void ProgressBar::Finish() {
    if (!active_) return;
    Draw(1000, std::string());
    std::fputc('\n', stderr);
    std::fflush(stderr);
    active_ = false;
}

void ProgressBar::Draw(int permille, const std::string& item) {
    shown_ = permille;
    shownItem_ = item;
    char bar[kBarWidth + 1];
    const int filled = permille * kBarWidth / 1000;
    for (int i = 0; i < kBarWidth; ++i) bar[i] = i < filled ? '#' : '.';
    bar[kBarWidth] = '\0';
    // Long names keep their end, which tells files apart.
    std::string shown = item.size() > kItemWidth ? "..." + item.substr(item.size() - (kItemWidth - 3)) : item;
    std::fprintf(stderr, "\r%s [%s] %3d.%d%% %-*s", label_.c_str(), bar, permille / 10, permille % 10,
                 static_cast<int>(kItemWidth), shown.c_str());
    std::fflush(stderr);
}

}  // namespace sealbox
