// How many descriptors the program may hold. A host holds one per connection, and a desktop's
// default soft limit (1,024) is far below what the system allows (the hard limit): the soft limit
// goes up to the hard one at start-up.
#pragma once

namespace descriptor_limit {

void raiseToHard();

} // namespace descriptor_limit
