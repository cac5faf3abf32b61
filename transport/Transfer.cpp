#include "transport/Transfer.h"

#include "library/collection_object.h"

#include <new>

namespace tarquel {

namespace {

com_ptr<IDispatch> new_collection() {
    Collection* created = create_collection();
    if (!created)
        throw std::bad_alloc();
    return com_ptr<IDispatch>::attach(as_dispatch(created));
}

} // namespace

Transfer::Transfer() : PostItems_(new_collection()) {}

void Transfer::Reset() {
    PostItems_ = new_collection();
    RequestMethod = 1;
}

} // namespace tarquel
