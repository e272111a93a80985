// A one-line progress bar on stderr, for the packer's long commands. It is
// drawn only when stderr is a terminal, so scripts and logs see nothing.
#pragma once

#include <cstdint>
#include <string>

namespace sealbox {

class ProgressBar {
public:
    // A bar for total units of work (bytes), labelled with label ("pack").
    // Draws nothing when stderr is no terminal or total is 0 or less.
    ProgressBar(std::string label, int64_t total);
    // Ends the bar's line (Finish) when it was drawn.
    ~ProgressBar();
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    // done of total units are finished; item names the file at hand. The
    // line is redrawn only when the shown figure or the item changes.
    void Update(int64_t done, const std::string& item = std::string());
    // Draws the bar full and moves to a new line; later calls do nothing.
    void Finish();

    // Whether stderr is a terminal.
    static bool Enabled();
    // Whether stdin is a terminal, so that a question can be answered.
    static bool CanAsk();

private:
    void Draw(int permille, const std::string& item);

    std::string label_;
    int64_t total_;
    bool active_;
    int shown_ = -1;
    std::string shownItem_;
};

}  // namespace sealbox
