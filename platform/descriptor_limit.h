// How many descriptors the program may hold. A host holds one per connection, and a desktop's
// default soft limit (1,024) is far below what the system allows (the hard limit): the soft limit
// goes up to the hard one at start-up.
#pragma once

namespace descriptor_limit {

void raiseToHard();
// Grows the process's table of descriptors to hold `count` of them (at most the limit) now, with
// a copy of the open descriptor that is closed again. The kernel grows the table as it fills (at
// 256, 512, 1,024 ...), and in a program with threads each growth waits for all of them: the call
// that opened the next descriptor stalls for 10 to 20 ms.
void growTable(int open, int count);

} // namespace descriptor_limit
