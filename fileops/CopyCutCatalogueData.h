// The copy of a folder tree's catalogue data from one catalogue database
// into another: QDDB_CopyDataToDB (the backup into a backup set's
// catalogue, a folder's data moved when it is shared or unshared) and
// CopyDataFromDB, its reverse for the restore (a set's catalogue into the
// default one).
//
// A folder new to the destination catalogue takes its source's order and
// stacks; a folder the destination knows keeps its order, and its copies
// take their sources' data. Database errors of one folder do not stop the
// others: the first is thrown once every folder and manager the call made
// is released. QDDB_CopyDataToDB gives FALSE when a copy did not take all
// its source's data (a value's save failed and was reported), so that the
// unshare does not remove the only catalogue holding it.
//
// Host's thread only. Paths are Windows paths.
#pragma once

#include "platform/mfc/Afx.h"

namespace qd::fileops {

// The restore's copy: every folder of the tree at strRoot (the root first)
// takes the data the catalogue in strDBDir holds of it into the default
// catalogue; folder property lists are not copied. FALSE when strDBDir holds
// no QD70.mdb or it cannot be opened, and when a folder of the tree could not
// be built in the default catalogue or a copy did not take all its data
// (the other folders are still copied); TRUE otherwise.
BOOL CopyDataFromDB(const CString& strRoot, const CString& strDBDir);

}  // namespace qd::fileops
