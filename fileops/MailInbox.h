// The mail-inbox settings a folder rename carries along, in the settings
// file of kind 0x11 (GetQDINIFileName):
//   [InboxEntry]  Count=<n>, and "0", "1", ... each a folder path
//   [<folder path>]  SetAsInbox ("1": the folder is a mail inbox), the flags
//                    AttachMail, AttachFolder, DoDispatch and the texts
//                    TimeFrom, MailFolder, MailFolderEntryID,
//                    MailFolderStoreID, LocalFolder
// The settings belong to the host's mail feature; the catalogue only moves
// them with a renamed folder.
//
// Host's thread only. The profile functions take their own lock and write
// each change through a temporary file, so a crash never tears the file.
#pragma once

#include "platform/mfc/Afx.h"

namespace qd::fileops {

// After strOld was renamed to strNew (resolved paths): each mail inbox listed
// under "InboxEntry" at strOld or beneath it whose "SetAsInbox" is not 0
// moves to the same place beneath strNew, in the order of its first entry:
// the new path becomes entry number Count and Count grows by one (the old
// entry stays), "SetAsInbox" = "1" and the eight settings are copied to the
// new section (their defaults for keys the old one lacks), then the old
// section's settings are reset ("0" for flags, empty texts; the keys stay).
//
// Only entries present in the file and numbered below Count are looked at,
// and values are read whole. Nothing is written when no inbox moves, when
// the two paths differ in letter case only (old and new section are one),
// or when a new section name could not be held by the file (']' or a line
// break): the settings are then left wholly as they were. Returns the
// number of inboxes moved; a write that fails stops there and is logged.
int MoveMailInboxes(const CString& strOld, const CString& strNew);

}  // namespace qd::fileops
