// The schema file of the empty catalogue (resources/qd70.sql), built into
// the library, so that a server catalogue's tables are made from the same
// text as the embedded engine's template.
#pragma once

namespace qd::db {

const char* CatalogueSchemaText();

}  // namespace qd::db
