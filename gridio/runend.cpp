/*
 * Carries a stage's failure to the catcher as a thrown RunEnd.
 */
#include "runend.hpp"

namespace gridio {

void end_run(bool wait, std::string stop, int status) { throw RunEnd{status, wait, std::move(stop)}; }

}  // namespace gridio
