#ifndef MEDREFS_REPORT_SORT_RESOURCES_H_
#define MEDREFS_REPORT_SORT_RESOURCES_H_

#include <cstddef>

#include "report/resource_list.h"

namespace medrefs {

// Sorts every slot of the list in place, free slots included, into ascending text order: the
// free slots first, then the names, the last name in the last slot.
void sort_resources(ResourceList& list);

// The same sort; returns the most ranges that waited at one time. The upper part of every
// partition waits and the lower part goes on, so this depends on the names' arrival order (17 at
// most for names that arrived in ascending order into 1000 slots); the waiting ranges are not
// bounded, and any arrival order sorts.
std::size_t sort_resources_counting_waits(ResourceList& list);

}  // namespace medrefs

#endif  // MEDREFS_REPORT_SORT_RESOURCES_H_
