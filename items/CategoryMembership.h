// Memberships of files in categories, shared by the category folder, the
// file items' category operations and the category exports.
//
// A category lives in the catalogue of its manager (the default
// catalogue: its category_keyword row gives the id, and the category folder
// reads its category_info rows), whose category_info rows name files by that
// catalogue's file_id. Every membership is written and read there, never in
// the catalogue of a folder that has one of its own. A file of a folder with a catalogue of its own has its row there,
// under an id that means another file (or none) in the category's
// catalogue; its membership needs the file's row in the category's
// catalogue, found by the file's path.
//
// Host's thread only.
#pragma once

#include "platform/mfc/Afx.h"

class CDBManager;
class CItemFile;

// The manager of the categories' catalogue (the default catalogue); NULL
// when it cannot be had or has no catalogue.
CDBManager* CategoryCatalogue();

// The file_id under which pCategoryManager's catalogue knows pFile: the
// file's own id when its folder belongs to that catalogue; otherwise the row
// of its folder and name there, made when missing and bCreate (the folder's
// row too) as a row out of any order (current_index -1), with the file's
// size and times. 0 for no file, a stack (its pages are files), a manager
// without a catalogue, or no row (bCreate FALSE). The recordsets'
// CADOException passes out (read-only: code 1).
long CategoryFileID(CDBManager* pCategoryManager, CItemFile* pFile, BOOL bCreate = TRUE);

// The file whose memberships an item stands for: a stack's top page (the
// file of its GetFileID), the item itself otherwise; NULL for a stack
// without one.
CItemFile* MembershipFileOf(CItemFile* pItem);

// Makes pFile a member of category lCategoryID in pCategoryManager's
// catalogue (at the end of the category's order, or left where it is when a
// member already). FALSE for a category id below 1 or when the file has no
// id there; otherwise the category recordset's answer, its CADOException
// passing out.
BOOL AddFileToCategoryOf(CDBManager* pCategoryManager, long lCategoryID, CItemFile* pFile);
