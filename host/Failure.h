// How qdhost's commands report a failure: one line on standard error,
// "qdhost: <message>", and the text of a class-library exception.
#pragma once

#include <string>

class CException;

namespace qdhost {

// Writes "qdhost: <message>" and a line break to standard error.
void Fail(const std::string& message);

// The exception's own message (for an engine error: its file and cause),
// or "unknown error" when it has none. Deletes the exception.
std::string Describe(CException* e);

}  // namespace qdhost
