// The installer's stub in the packer: checked before anything is written
// (its PE headers, a signature to leave out, the licence put into its
// window, the one identity marker), then copied with its identity block
// filled in, and the trailer that ends the installer.
#pragma once

#include <memory>

#include "pack.h"
#include "platform/streams.h"

namespace sealbox {

// What the packer takes from the stub, after checking it.
struct StubLayout {
    int64_t fileSize = 0;         // of the stub file, to notice a change
    int64_t size = 0;             // the bytes that go into the installer
    int64_t blockOffset = -1;     // the identity block
    int64_t signatureEntry = -1;  // security directory entry to clear; -1: none
    int64_t checksumField = -1;   // the PE checksum to set; -1: none (no PE)
    // The stub with the publisher's licence in its window, when one is
    // given: the installer's stub part comes from here, not from the file.
    std::shared_ptr<platform::TMemoryStream> rebuilt;
};

// Checks the stub o.stub names, with licence (lines in the code page;
// empty keeps the stub's own) put into its window. A signed stub's
// signature is left out, with a note on stderr. Raises InputError when
// the stub cannot be opened, is larger than 2 GB, cannot take the licence,
// has no identity marker or more than one, or ends inside its block.
StubLayout CheckStub(const std::string& stub, const std::vector<std::string>& licence);

// The installer's stub part: the stub with its identity block filled in
// and, for a signed stub, its signature taken out, written to out. Raises
// platform::Exception when the stub changed since CheckStub, and the
// streams' errors.
void WriteStub(const PackOptions& o, const StubLayout& layout, platform::TStream& out);

// Ends an installer whose archive began at archiveStart: the padding to
// the signer's boundary, then the trailer. Raises the stream's errors.
void WriteTrailer(platform::TStream& out, int64_t archiveStart);

}  // namespace sealbox
