// Entry function of the stand-in App library the HTTP tests load (see CMakeLists.txt).
extern "C" __attribute__((visibility("default"))) void nasHttpTestEntry() {}
