#include "support/write_limit.h"

// Windows has no per-process file size limit; a full volume would be needed.
WriteLimit::WriteLimit(uint64_t) {}
WriteLimit::~WriteLimit() {}
