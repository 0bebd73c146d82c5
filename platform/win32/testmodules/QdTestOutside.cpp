// A test module that lies outside every directory the loader may search.
extern "C" __attribute__((visibility("default"))) int QdTestOutside_Reached() { return 1; }
