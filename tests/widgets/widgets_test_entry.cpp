// An entry function that does nothing, so a test can run an engine without the module.
extern "C" __attribute__((visibility("default"))) void widgetsTestEntry() {}
