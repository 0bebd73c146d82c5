// A test module built as libQdTestLib.so: LoadLibrary("QdTestLib.dll") must
// find it under the "lib" prefix.
extern "C" __attribute__((visibility("default"))) int QdTestLib_Id() { return 1001; }
