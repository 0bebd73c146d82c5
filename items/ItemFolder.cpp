// CItemFolder placeholder (see ItemFolder.h).
#include "items/ItemFolder.h"

CItemFolder::~CItemFolder() = default;
