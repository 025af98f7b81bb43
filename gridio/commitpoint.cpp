// The commit's test point, as the programs have it: nothing. It is a file of
// its own so that a test build can link its own in its place.
#include "commit.hpp"

namespace gridio {

void commit_point(int) {}

}  // namespace gridio
