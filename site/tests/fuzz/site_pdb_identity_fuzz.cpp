// An uploaded PDB's identity: nothing is read beyond the input, and the image made for an
// identity read names it with the same GUID and age.
#include "site/logic/pdb_file_identity.h"
#include "site/logic/pdb_image.h"
#include "site/logic/pe_file_identity.h"
#include "tests/fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tarquel::site;
    using tarquel::fuzz::check;
    const auto identity = read_pdb_file_identity({data, size});
    if (!identity)
        return 0;
    check(looks_like_pdb({data, size}), "an identity only from a PDB");
    const auto image = read_pe_file_identity(
        pdb_image(identity->guid, identity->age, identity->machine, "/symbols/KEY/file.pdb"));
    check(image && image->has_codeview && image->guid == identity->guid &&
              image->age == identity->age && image->image_base == pdb_image_base,
          "the image names the PDB by its identity");
    return 0;
}
