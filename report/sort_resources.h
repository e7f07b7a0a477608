#ifndef MEDREFS_REPORT_SORT_RESOURCES_H_
#define MEDREFS_REPORT_SORT_RESOURCES_H_

#include "report/resource_list.h"

namespace medrefs {

// Sorts every slot of the list in place, free slots included, into ascending text order: the
// free slots first, then the names, the last name in the last slot.
void sort_resources(ResourceList& list);

}  // namespace medrefs

#endif  // MEDREFS_REPORT_SORT_RESOURCES_H_
