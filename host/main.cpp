// qdhost: the command-line host of the catalogue library (see Commands.h).
#include "host/Commands.h"

int main(int argc, char** argv) { return qdhost::Main(argc, argv); }
