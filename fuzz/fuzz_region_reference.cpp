// Region::Load over any bytes against the reference reader of the tests
// (tests/region/regionreference.h): the records, the spans kept for saving, the failure with
// its line and text, and the warnings must agree. A disagreement is printed, then aborts.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzzutil.h"
#include "region/region.h"
#include "regionreference.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = fuzzutil::ScratchPath("region.clt");
    if (!fuzzutil::WriteFile(path, data, size)) return 0;
    Region doc;
    doc.Load(path.c_str());
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::string difference = ReferenceDifference(doc, ReadReference(bytes, path.c_str()));
    if (!difference.empty()) {
        std::fprintf(stderr, "fuzz_region_reference: %s\n", difference.c_str());
        std::abort();
    }
    return 0;
}
