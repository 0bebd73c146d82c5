// The lookup behind every Windows path component that does not exist as
// written: which entry of a host directory has the same name ignoring
// letter case.
//
// Reading the whole directory for each such lookup made creating n files in
// one directory cost n^2 entry reads (8,000 new files: 14 s), and every new
// file is such a lookup: its name must not already exist in another case.
// So the names of a large directory are kept, folded, once they have been
// read, and kept true by inotify: the kernel queues an event for each entry
// made, removed or renamed before the call that did it returns, and the
// queue is read before every lookup, so a change any process finished
// before the lookup is always seen. The kept names are used only while the
// path still leads to the same directory (device and inode), never in a
// forked child (it shares the parent's event queue), and never on file
// systems whose changes may come from another machine (NFS, SMB, FUSE,
// 9p, Ceph), where inotify sees only local changes.
#pragma once

#include <string>

namespace qd::win32 {

// The entry of host directory `dir` whose name equals `name` ignoring case;
// the smallest by bytes when several do, so the choice does not depend on
// listing order. False when there is none or the directory cannot be read.
bool FindFoldedName(const std::string& dir, const std::string& name, std::string& found);

// How many directories have their names kept now (for tests).
size_t KeptFoldedDirectories();

}  // namespace qd::win32
