#include "pack_stub.h"

#include <algorithm>
#include <climits>
#include <cstdio>

#include "archive/format.h"
#include "archive/sfx.h"
#include "licence.h"
#include "pe/image.h"
#include "peresource.h"
#include "platform/design.h"

namespace sealbox {

namespace {

// The stub's bytes with its window design rewritten to show lines.
std::shared_ptr<platform::TMemoryStream> StubWithLicence(platform::TStream& stub, int64_t size,
                                                         const std::string& stubName,
                                                         const std::vector<std::string>& lines) {
    std::vector<uint8_t> image(static_cast<size_t>(size));
    stub.SetPosition(0);
    if (size > 0) stub.ReadBuffer(image.data(), static_cast<int32_t>(size));
    try {
        SetStubLicence(image, lines);
    } catch (const PeError& e) {
        throw InputError(stubName + " cannot take a licence: " + e.Message());
    } catch (const platform::EReadError& e) {
        throw InputError(stubName + ": its window design has no licence to replace (" + e.Message() + ")");
    }
    return std::make_shared<platform::TMemoryStream>(std::move(image));
}

}  // namespace

// A signed stub loses its signature: the identity block and the archive
// change what was signed, and a stale certificate table inside the
// installer would only make signing it fail or look tampered with. The
// table is left out and the security directory cleared, so the installer
// is an unsigned file that signs like any other.
StubLayout CheckStub(const std::string& stub, const std::vector<std::string>& licence) {
    std::unique_ptr<platform::TFileStream> file;
    try {
        file.reset(new platform::TFileStream(stub, platform::fmOpenRead | platform::fmShareDenyWrite));
    } catch (const platform::EStreamError& e) {
        throw InputError(e.Message());
    }
    platform::TFileStream& s = *file;
    StubLayout layout;
    layout.fileSize = layout.size = s.Size();
    if (layout.size > INT32_MAX) throw InputError(stub + " is larger than 2 GB; the installer's offsets are 32-bit");
    pe::Image headers;
    const bool isPe = pe::ReadHeaders(s, headers) == pe::HeaderFault::kNone;
    pe::CertificateTable signature;
    if (isPe && headers.Certificates(layout.size, signature)) {
        layout.size = signature.offset;
        layout.signatureEntry = signature.entry;
        std::fprintf(stderr,
                     "sealbox pack: note: %s is signed; its signature is left out, as packing changes what it "
                     "signs. Sign the installer instead.\n",
                     stub.c_str());
    }
    // Stubs are 32-bit programs: a PE32+ is copied with the checksum it has.
    if (isPe && headers.IsPE32()) layout.checksumField = headers.ChecksumField();
    platform::TStream* image = &s;
    if (!licence.empty()) {
        layout.rebuilt = StubWithLicence(s, layout.size, stub, licence);
        layout.size = layout.rebuilt->Size();
        image = layout.rebuilt.get();
    }
    const MarkerScan scan = ScanForMarker(*image, layout.size);
    if (scan.count == 0)
        throw InputError(stub + " is no installer stub: it has no " + identity::kMarker + " marker");
    if (scan.count > 1)
        throw InputError(platform::Format("%s holds the %s marker %d times; the identity block must be unique",
                                          stub.c_str(), identity::kMarker, scan.count));
    layout.blockOffset = scan.first + static_cast<int64_t>(identity::kMarkerSize);
    if (layout.blockOffset + static_cast<int64_t>(identity::kBlockSize) > layout.size)
        throw InputError(stub + " ends inside its identity block");
    return layout;
}

void WriteStub(const PackOptions& o, const StubLayout& layout, platform::TStream& out) {
    platform::TFileStream stub(o.stub, platform::fmOpenRead | platform::fmShareDenyWrite);
    if (stub.Size() != layout.fileSize) throw platform::Exception(o.stub + " changed while it was read");
    platform::TStream& source = layout.rebuilt ? static_cast<platform::TStream&>(*layout.rebuilt) : stub;
    CopyStubWithIdentity(source, layout.size, layout.blockOffset, MakeIdentityBlock(o.identity), out);
    if (layout.signatureEntry >= 0) {
        const uint8_t none[2 * archive::kIntSize] = {};
        out.SetPosition(layout.signatureEntry);
        out.WriteBuffer(none, sizeof none);
        out.SetPosition(layout.size);
    }
}

// Ends an installer: zero bytes after the archive's end marker, where the
// installer never reads, so that the trailer ends on an 8-byte boundary,
// then the trailer. A signer puts its certificate table on such a boundary;
// it then adds no padding of its own and the trailer stays right in front
// of the table, where the installer looks for it.
void WriteTrailer(platform::TStream& out, int64_t archiveStart) {
    uint8_t tail[archive::kSignAlignment - 1 + archive::kTrailerSize] = {};
    const int64_t end = out.Position() + archive::kTrailerSize;
    const int32_t padding = static_cast<int32_t>((archive::kSignAlignment - end % archive::kSignAlignment) %
                                                 archive::kSignAlignment);
    archive::PutLE32(tail + padding, static_cast<int32_t>(archiveStart));
    out.WriteBuffer(tail, padding + archive::kTrailerSize);
}

}  // namespace sealbox
