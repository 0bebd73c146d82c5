// The failure lines of qdhost's commands (see Failure.h).
#include "host/Failure.h"

#include <cstdio>

#include "platform/mfc/Exception.h"

namespace qdhost {

void Fail(const std::string& message) { std::fprintf(stderr, "qdhost: %s\n", message.c_str()); }

std::string Describe(CException* e) {
  char text[512] = {};
  if (!e->GetErrorMessage(text, sizeof(text)) || text[0] == '\0') std::snprintf(text, sizeof(text), "%s", "unknown error");
  e->Delete();
  return text;
}

}  // namespace qdhost
