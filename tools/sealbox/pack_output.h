// Where `sealbox pack` writes: temporary files beside OUT that become OUT
// (and its volumes) only at the end, and Ctrl-C, which stops the copy so
// that nothing half-written stays.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/streams.h"

namespace sealbox {

// From here on, Ctrl-C and the termination signals stop the pack at its
// next StopIfInterrupted instead of killing it.
void CatchInterrupts();

// Raises platform::Exception("interrupted; nothing was written") once an
// interrupt came.
void StopIfInterrupted();

// The output files being written, each under a temporary name beside its
// final one. Whatever is not committed is removed when this goes away.
class Outputs {
public:
    ~Outputs();

    // A new file that becomes final at Commit. Raises the stream's errors.
    platform::TFileStream& Create(const std::string& final);

    // Closes everything and renames the temporaries, the first file last:
    // OUT appears only when all its volumes are in place. Raises
    // platform::Exception naming a file there already that cannot be
    // replaced (in use, read-only), before any is, or a rename the system
    // refused.
    void Commit();

    size_t Count() const { return pending_.size(); }

private:
    struct Pending {
        std::string final, temp;
    };
    std::vector<std::unique_ptr<platform::TFileStream>> streams_;
    std::vector<Pending> pending_;
};

}  // namespace sealbox
